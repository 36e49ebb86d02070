#pragma once
// The reader card editor: the 13 card fields of a reader, with the checks
// that make OK refuse an incomplete card.

#include "shared/app/ProgramContext.h"
#include "shared/catalogue/UserDatabase.h"
#include "shared/ui/AccessibleControls.h"

#include <QDialog>

#include <vector>

class QLabel;

class TUserEditForm : public QDialog
{
    Q_OBJECT
public:
    explicit TUserEditForm(const ProgramContext& context, QWidget* parent = nullptr);

    // Shows the editor on Data; OK (with a complete card) writes the fields
    // back into Data and returns true. ID and GUID are neither shown nor
    // changed.
    static bool Execute(const ProgramContext& context, TUserData& Data);

    // The card into the editors and back (the memo's lines joined by CR LF,
    // as the card has always stored them).
    void SetData(const TUserData& Data);
    void GetData(TUserData& Data) const;

    // The checks of an OK, in order; the first failure is shown in a message
    // box, its editor gets the focus, and false keeps the dialog open.
    bool TntFormCloseQuery();

    void done(int result) override;

    // The components, by their names.
    QLabel* UserCodeLabel;
    TAccTntEdit* UserCodeEdit;
    QLabel* SurnameLabel;
    TAccTntEdit* SurnameEdit;
    QLabel* NameLabel;
    TAccTntEdit* NameEdit;
    QLabel* PatronymicLabel;
    TAccTntEdit* PatronymicEdit;
    QLabel* YearOfBirthLabel;
    TAccTntEdit* YearOfBirthEdit;
    QLabel* HomePhoneLabel;
    TAccTntEdit* HomePhoneEdit;
    QLabel* MobilePhoneLabel;
    TAccTntEdit* MobilePhoneEdit;
    QLabel* EducationLabel;
    TAccTntEdit* EducationEdit;
    QLabel* PlaceOfEmploymentOrStudyLabel;
    TAccTntEdit* PlaceOfEmploymentOrStudyEdit;
    QLabel* DegreeOfDisabilityLabel;
    TAccTntEdit* DegreeOfDisabilityEdit;
    QLabel* SocialPositionLabel;
    TAccTntEdit* SocialPositionEdit;
    QLabel* PassportDataLabel;
    TAccTntMemo* PassportDataMemo;
    TAccTntBitBtn* bnOK;
    TAccTntBitBtn* bnCancel;

private:
    // Texts from the language file: captions, labels, the editors' spoken names.
    void TntFormCreate();

    // The fields OK refuses when they are empty (the year also when it is no
    // number or 0), in the order of the checks, each with its message.
    struct RequiredField {
        TAccTntEdit* edit;
        const char* key;
        const QString& fallback;
        bool failed;
    };
    std::vector<RequiredField> RequiredFields() const;

    const ProgramContext& FContext;
};
