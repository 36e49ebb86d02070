#pragma once
// TScheduleForm: the schedule window of the import program. The librarian
// switches the daily start and stop on or off and picks their hour and
// minute; OK saves them into [Import] of the settings file, Cancel throws the
// changes away so the window shows the saved times again.

#include "import/schedule/ScheduleSettings.h"
#include "shared/ui/FormBase.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TAccTntCheckBox;
class TCustomIniFileW;

class TScheduleForm : public ZlvDialog
{
    Q_OBJECT
public:
    // Reads the schedule of SettingsFile at once.
    TScheduleForm(const ProgramContext& context, const QString& settingsFile, QWidget* parent = nullptr);

    // Window <- settings. A stored text that no list item has leaves that
    // list as it was.
    void ReadSchedule(const TCustomIniFileW& ini);
    // Settings <- window.
    void WriteSchedule(TCustomIniFileW& ini) const;
    ScheduleSettings Schedule() const;

    bool StartEnabled() const;
    bool StopEnabled() const;
    int StartHour() const;
    int StartMin() const;
    int StopHour() const;
    int StopMin() const;

    // The texts of the language file's default language ("ScheduleForm..."
    // keys; a key no language has gives a blank).
    void ApplyTexts();

    // Shows the window modally; true for OK. However the window closes, OK
    // saves into the settings file, anything else reads it again.
    bool Execute();

private:
    void updateEnabled();
    void formFinished(int result);

    QString FSettingsFile;

    QGroupBox* gbStartImport;
    TAccTntCheckBox* cbStart;
    QComboBox* cbStartHour;
    QComboBox* cbStartMin;
    QLabel* lblStartHours;
    QLabel* lblStartMins;
    QGroupBox* gbStopImport;
    TAccTntCheckBox* cbStop;
    QComboBox* cbStopHour;
    QComboBox* cbStopMin;
    QLabel* lblStopHours;
    QLabel* lblStopMins;
    QPushButton* bnOK;
    QPushButton* bnCancel;
};
