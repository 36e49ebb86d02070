/*
 * A modal dialog for the daily import start and stop. Each of its two groups holds a check box and
 * hour and minute lists. The times are loaded from the settings file when the dialog is built and
 * again on Cancel, and written back on OK, both in the handler of the finished signal.
 * ImportSchedule reads the check boxes and lists through the getters, which turn the list texts
 * into numbers. ApplyTexts swaps the built-in captions for the language file's and gives each list
 * a spoken name.
 */
#include "import/schedule/ScheduleForm.h"

#include "shared/base/Paths.h"
#include "shared/ini/IniFilesW.h"
#include "shared/lang/Language.h"
#include "shared/ui/AccessibleControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{

QComboBox* makeList(const char* name, int count, QWidget* parent)
{
    auto* list = new TAccTntComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    // Items are "0" to count-1 without leading zeros, so the index equals the number, and a stored
    // "07" matches nothing.
    for (int i = 0; i < count; ++i)
        list->addItem(QString::number(i));
    list->setCurrentIndex(0);
    return list;
}

QLabel* makeLabel(const char* name, const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    // The buddy lets the label's mnemonic move focus to its list.
    label->setBuddy(buddy);
    return label;
}

// Selects the item whose text is Text; none such leaves the list as it was.
// No text at all is the first item, as a new window shows it: Cancel then
// also takes back a time the file never held.
void selectText(QComboBox* list, const QString& text)
{
    // The text is trimmed before an exact match, e.g. " 7 " selects item 7. An hour "24" finds no
    // item and leaves the list as it was.
    const int index = text.isEmpty() ? 0 : list->findText(text.trimmed(), Qt::MatchExactly);
    if (index >= 0)
        list->setCurrentIndex(index);
}

} // namespace

TScheduleForm::TScheduleForm(const ProgramContext& context, const QString& settingsFile, QWidget* parent)
    : ZlvDialog(context, parent), FSettingsFile(settingsFile)
{
    setObjectName(QStringLiteral("ScheduleForm"));
    setWindowTitle(QStringLiteral("Расписание"));
    setModal(true);

    gbStartImport = new QGroupBox(QStringLiteral("Запуск импорта"), this);
    gbStartImport->setObjectName(QStringLiteral("gbStartImport"));
    cbStart = new TAccTntCheckBox(gbStartImport);
    cbStart->setObjectName(QStringLiteral("cbStart"));
    cbStart->setText(QStringLiteral("Запускать в"));
    cbStartHour = makeList("cbStartHour", 24, gbStartImport);
    cbStartMin = makeList("cbStartMin", 60, gbStartImport);
    lblStartHours = makeLabel("lblStartHours", QStringLiteral("Часов"), cbStartHour, gbStartImport);
    lblStartMins = makeLabel("lblStartMins", QStringLiteral("Минут"), cbStartMin, gbStartImport);

    gbStopImport = new QGroupBox(QStringLiteral("Остановка импорта"), this);
    gbStopImport->setObjectName(QStringLiteral("gbStopImport"));
    cbStop = new TAccTntCheckBox(gbStopImport);
    cbStop->setObjectName(QStringLiteral("cbStop"));
    cbStop->setText(QStringLiteral("Останавливать в"));
    cbStopHour = makeList("cbStopHour", 24, gbStopImport);
    cbStopMin = makeList("cbStopMin", 60, gbStopImport);
    lblStopHours = makeLabel("lblStopHours", QStringLiteral("Часов"), cbStopHour, gbStopImport);
    lblStopMins = makeLabel("lblStopMins", QStringLiteral("Минут"), cbStopMin, gbStopImport);

    // One row per group: check box, hour list, its unit, minute list, its unit.
    const auto fillGroup = [](QGroupBox* group, QWidget* check, QWidget* hour, QLabel* hours, QWidget* min,
                              QLabel* mins) {
        auto* grid = new QGridLayout(group);
        grid->addWidget(check, 0, 0);
        grid->addWidget(hour, 0, 1);
        grid->addWidget(hours, 0, 2);
        grid->addWidget(min, 0, 3);
        grid->addWidget(mins, 0, 4);
    };
    fillGroup(gbStartImport, cbStart, cbStartHour, lblStartHours, cbStartMin, lblStartMins);
    fillGroup(gbStopImport, cbStop, cbStopHour, lblStopHours, cbStopMin, lblStopMins);

    auto* okButton = new TAccTntBitBtn(this);
    okButton->setObjectName(QStringLiteral("bnOK"));
    okButton->setText(QStringLiteral("OK"));
    // The default button, so Enter accepts and the times are written.
    okButton->setDefault(true);
    bnOK = okButton;
    auto* cancelButton = new TAccTntBitBtn(this);
    cancelButton->setObjectName(QStringLiteral("bnCancel"));
    cancelButton->setText(QStringLiteral("Отмена"));
    bnCancel = cancelButton;
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnOK);
    buttons->addWidget(bnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbStartImport);
    layout->addWidget(gbStopImport);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Tab moves through the start row, then the stop row, then the buttons, in reading order.
    setTabOrder(cbStart, cbStartHour);
    setTabOrder(cbStartHour, cbStartMin);
    setTabOrder(cbStartMin, cbStop);
    setTabOrder(cbStop, cbStopHour);
    setTabOrder(cbStopHour, cbStopMin);
    setTabOrder(cbStopMin, bnOK);
    setTabOrder(bnOK, bnCancel);

    connect(cbStart, &QCheckBox::toggled, this, &TScheduleForm::updateEnabled);
    connect(cbStop, &QCheckBox::toggled, this, &TScheduleForm::updateEnabled);
    // The finished signal comes for every way the dialog closes, Escape and the close button
    // included, so formFinished always either writes or reloads.
    connect(this, &QDialog::finished, this, &TScheduleForm::formFinished);
    // ReadSchedule calls updateEnabled at its end, because setChecked emits toggled only when the
    // state changes; without it the lists could stay enabled under an unchecked box.
    ReadSchedule(TIniFileW(FSettingsFile));
}

void TScheduleForm::updateEnabled()
{
    cbStartHour->setEnabled(cbStart->isChecked());
    cbStartMin->setEnabled(cbStart->isChecked());
    cbStopHour->setEnabled(cbStop->isChecked());
    cbStopMin->setEnabled(cbStop->isChecked());
}

void TScheduleForm::ReadSchedule(const TCustomIniFileW& ini)
{
    const ScheduleSettings s = ReadScheduleSettings(ini);
    cbStart->setChecked(s.ScheduleStart);
    cbStop->setChecked(s.ScheduleStop);
    selectText(cbStartHour, s.StartHour);
    selectText(cbStartMin, s.StartMin);
    selectText(cbStopHour, s.StopHour);
    selectText(cbStopMin, s.StopMin);
    updateEnabled();
}

ScheduleSettings TScheduleForm::Schedule() const
{
    ScheduleSettings s;
    s.ScheduleStart = StartEnabled();
    s.ScheduleStop = StopEnabled();
    s.StartHour = cbStartHour->currentText();
    s.StartMin = cbStartMin->currentText();
    s.StopHour = cbStopHour->currentText();
    s.StopMin = cbStopMin->currentText();
    return s;
}

void TScheduleForm::WriteSchedule(TCustomIniFileW& ini) const
{
    WriteScheduleSettings(ini, Schedule());
}

bool TScheduleForm::StartEnabled() const
{
    return cbStart->isChecked();
}

bool TScheduleForm::StopEnabled() const
{
    return cbStop->isChecked();
}

int TScheduleForm::StartHour() const
{
    return ScheduleNumber(cbStartHour->currentText());
}

int TScheduleForm::StartMin() const
{
    return ScheduleNumber(cbStartMin->currentText());
}

int TScheduleForm::StopHour() const
{
    return ScheduleNumber(cbStopHour->currentText());
}

int TScheduleForm::StopMin() const
{
    return ScheduleNumber(cbStopMin->currentText());
}

void TScheduleForm::ApplyTexts()
{
    // The language file is read on every call, so a language switched since the last call takes
    // effect.
    TiniQuenbyLanguage language(GetLanguageFilePath());
    // A missing key gives " ".
    const auto LangText = [&](const char* key) { return language.ReadText(QLatin1String(key), QStringLiteral(" ")); };
    setWindowTitle(LangText("ScheduleFormCaption"));
    cbStart->setText(LangText("ScheduleFormcbStart"));
    gbStartImport->setTitle(LangText("ScheduleFormgbStartImport"));
    lblStartHours->setText(LangText("ScheduleFormlblStartHours"));
    lblStartMins->setText(LangText("ScheduleFormlblStartMins"));
    gbStopImport->setTitle(LangText("ScheduleFormgbStopImport"));
    lblStopHours->setText(LangText("ScheduleFormlblStopHours"));
    lblStopMins->setText(LangText("ScheduleFormlblStopMins"));
    cbStop->setText(LangText("ScheduleFormcbStop"));
    bnOK->setText(LangText("txtButtonOK"));
    bnCancel->setText(LangText("txtButtonCancel"));
    // A list alone would be spoken as a bare number: it carries its group
    // and its unit.
    const auto name = [](QComboBox* list, QGroupBox* group, QLabel* unit) {
        // The cast holds because makeList builds every list as a TAccTntComboBox. The name uses
        // the group title and unit just set above, so it must come after them.
        static_cast<TAccTntComboBox*>(list)->SetAccessibleName(group->title() + QStringLiteral(", ") + unit->text());
    };
    name(cbStartHour, gbStartImport, lblStartHours);
    name(cbStartMin, gbStartImport, lblStartMins);
    name(cbStopHour, gbStopImport, lblStopHours);
    name(cbStopMin, gbStopImport, lblStopMins);
}

bool TScheduleForm::Execute()
{
    // exec blocks until the dialog closes; formFinished has already run by the time it returns.
    return exec() == QDialog::Accepted;
}

void TScheduleForm::formFinished(int result)
{
    if (result == QDialog::Accepted) {
        TIniFileW ini(FSettingsFile);
        WriteSchedule(ini);
    } else {
        // Cancel loads the file's times again, so Tick, which reads the lists, never acts on
        // discarded edits.
        ReadSchedule(TIniFileW(FSettingsFile));
    }
}
