-- Helper functions of the stored procedures, kept inside the database so
-- that the file needs no external function library.
--
-- The byte layouts they read are those the programs write:
--   STUDY.ZAKL  ten bytes, the conclusion codes 1..10, one byte each;
--   STUDY.KD, STUDY.MEDIK  five 16-bit little-endian values;
--   ECG.LEADS   one byte per channel, the lead code of channels 1..12.

SET TERM ^ ;

-- Byte N (1-based) of a blob; 0 when the blob is NULL or shorter.
CREATE FUNCTION UDF_BLOBBYTE (N INTEGER, B BLOB SUB_TYPE 0)
RETURNS INTEGER
AS
DECLARE VARIABLE S VARCHAR(512) CHARACTER SET OCTETS;
BEGIN
  IF (B IS NULL OR N IS NULL OR N < 1 OR N > 512) THEN RETURN 0;
  S = SUBSTRING(B FROM 1 FOR 512);
  IF (OCTET_LENGTH(S) < N) THEN RETURN 0;
  RETURN ASCII_VAL(SUBSTRING(S FROM N FOR 1));
END^

-- The 16-bit little-endian value N (1-based) of a blob, signed; 0 when the
-- blob is NULL or shorter.
CREATE FUNCTION UDF_BLOBWORD (N INTEGER, B BLOB SUB_TYPE 0)
RETURNS SMALLINT
AS
DECLARE VARIABLE S VARCHAR(512) CHARACTER SET OCTETS;
DECLARE VARIABLE W INTEGER;
BEGIN
  IF (B IS NULL OR N IS NULL OR N < 1 OR N > 256) THEN RETURN 0;
  S = SUBSTRING(B FROM 1 FOR 512);
  IF (OCTET_LENGTH(S) < 2 * N) THEN RETURN 0;
  W = ASCII_VAL(SUBSTRING(S FROM 2 * N - 1 FOR 1)) + 256 * ASCII_VAL(SUBSTRING(S FROM 2 * N FOR 1));
  IF (W > 32767) THEN W = W - 65536;
  RETURN W;
END^

-- The n-th conclusion code (1..10) of a study's ZAKL; 0 when there is none.
CREATE FUNCTION UDF_READZAKL (N INTEGER, B BLOB SUB_TYPE 0)
RETURNS INTEGER
AS
BEGIN
  RETURN UDF_BLOBBYTE(N, B);
END^

-- The n-th diagnosis code of a study's KD.
CREATE FUNCTION UDF_READKD (N INTEGER, B BLOB SUB_TYPE 0)
RETURNS SMALLINT
AS
BEGIN
  RETURN UDF_BLOBWORD(N, B);
END^

-- The n-th medication code of a study's MEDIK.
CREATE FUNCTION UDF_READMED (N INTEGER, B BLOB SUB_TYPE 0)
RETURNS SMALLINT
AS
BEGIN
  RETURN UDF_BLOBWORD(N, B);
END^

-- The lead code of channel N of an ECG's LEADS.
CREATE FUNCTION UDF_READLEADS (N INTEGER, B BLOB SUB_TYPE 0)
RETURNS SMALLINT
AS
BEGIN
  RETURN UDF_BLOBBYTE(N, B);
END^

-- 1 when the conclusion code CODE is one of the codes of ZAKL, 0 when not;
-- a CODE of 0 or less stands for no code filter and gives 1.
CREATE FUNCTION UDF_SEARCHDEC (CODE SMALLINT, B BLOB SUB_TYPE 0)
RETURNS SMALLINT
AS
DECLARE VARIABLE I INTEGER;
BEGIN
  IF (CODE IS NULL OR CODE <= 0) THEN RETURN 1;
  I = 1;
  WHILE (I <= 10) DO
  BEGIN
    IF (UDF_BLOBBYTE(I, B) = CODE) THEN RETURN 1;
    I = I + 1;
  END
  RETURN 0;
END^

-- 1 when the group number GRP stands among the codes of ZAKL, 0 when not;
-- a GRP of 0 or less gives 1.
CREATE FUNCTION UDF_SEARCHDECGROUP (GRP SMALLINT, B BLOB SUB_TYPE 0)
RETURNS SMALLINT
AS
BEGIN
  RETURN UDF_SEARCHDEC(GRP, B);
END^

-- A study's date-time as dd.mm.yy: characters 9-10, 6-7 and 3-4 of the
-- database's text form of the time stamp (year-month-day hours:minutes:seconds).
CREATE FUNCTION UDF_IDATE (T TIMESTAMP)
RETURNS VARCHAR(10)
AS
DECLARE VARIABLE S VARCHAR(24);
BEGIN
  S = CAST(T AS VARCHAR(24));
  RETURN SUBSTRING(S FROM 9 FOR 2) || '.' || SUBSTRING(S FROM 6 FOR 2) || '.' || SUBSTRING(S FROM 3 FOR 2);
END^

-- 1 when the two birth dates are the same date (or both unknown), else 0.
CREATE FUNCTION UDF_COMPAREYEARS (D1 DATE, D2 DATE)
RETURNS INTEGER
AS
BEGIN
  IF (D1 IS NOT DISTINCT FROM D2) THEN RETURN 1;
  RETURN 0;
END^

-- 1 when the two full names are equal, each of the three parts compared
-- without letter case and surrounding blanks (an unknown part counts as
-- empty), else 0.
CREATE FUNCTION UDF_COMPAREFIO (FAM1 VARCHAR(100), NAME1 VARCHAR(100), PNAME1 VARCHAR(100),
                                FAM2 VARCHAR(100), NAME2 VARCHAR(100), PNAME2 VARCHAR(100))
RETURNS INTEGER
AS
BEGIN
  IF (UPPER(TRIM(COALESCE(FAM1, ''))) = UPPER(TRIM(COALESCE(FAM2, '')))
      AND UPPER(TRIM(COALESCE(NAME1, ''))) = UPPER(TRIM(COALESCE(NAME2, '')))
      AND UPPER(TRIM(COALESCE(PNAME1, ''))) = UPPER(TRIM(COALESCE(PNAME2, '')))) THEN RETURN 1;
  RETURN 0;
END^

SET TERM ; ^
