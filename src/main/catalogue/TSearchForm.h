#pragma once
// The search window moved to the shared windows: the import program shows it
// too, to choose the books it exports.
#include "shared/ui/TSearchForm.h"
