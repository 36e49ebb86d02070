-- Template of the readers database "users.mdb". The default reader (null
-- GUID) is added by the start-up upgrade, not here.
CREATE TABLE Users (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Code TEXT(50),
    Surname TEXT(255),
    Name TEXT(255),
    Patronymic TEXT(255),
    YearOfBirth INTEGER,
    HomePhone TEXT(50),
    MobilePhone TEXT(50),
    Education TEXT(255),
    PlaceOfEmploymentOrStudy TEXT(255),
    DegreeOfDisability TEXT(50),
    SocialPosition TEXT(255),
    PassportData TEXT,
    GUID TEXT(50)
);
