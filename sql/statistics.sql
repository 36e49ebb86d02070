-- Template of the statistics database "statistics.mdb": one Orders row per
-- book issued, with the database's own copies of the issued books and of the
-- readers, so that reports survive a book or reader leaving its database.
CREATE TABLE Orders (
    BookID INTEGER,
    UserID INTEGER,
    DateTime DATETIME,
    Workstation TEXT(255),
    BookGUID TEXT(50),
    UserGUID TEXT(50),
    BasePath TEXT(255),
    BaseAlias TEXT(255)
);

CREATE TABLE Books (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    AddDate DATETIME,
    Title TEXT(255),
    Author TEXT(255),
    Subject TEXT(255),
    Publisher TEXT(255),
    Publish_date TEXT(50),
    Publish_place TEXT(255),
    Udk TEXT(50),
    Bbk TEXT(50),
    Isbn TEXT(50),
    Issn TEXT(50),
    Page_num TEXT(50),
    Annotation TEXT,
    Announcer TEXT(255),
    File_num INTEGER,
    Total_size_KB INTEGER,
    Total_length_SEC INTEGER,
    GUID TEXT(50),
    SubTitle TEXT(255),
    RecordSource TEXT(255),
    BookPrintInfo TEXT
);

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

-- The reports and the deletion of old issues select by period.
CREATE INDEX Orders_DateTime ON Orders (DateTime);
