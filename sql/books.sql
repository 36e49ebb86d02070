-- Template of a storage's catalogue "books.mdb": one row per book, whose
-- files lie in the storage's sub-folder named by the row's ID.
-- Text sizes are kept in the declared types (the book card offers a memo
-- editor for columns without one); dates are REAL day numbers since
-- 1899-12-30. AUTOINCREMENT: an ID is never handed out twice, so a deleted
-- book's folder name never comes back for another book.
CREATE TABLE BOOKS (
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
