-- The tables that a new, empty attendance database starts with. Horvane's upgrade
-- then adds its own tables, columns and views, as on a database of any age.
-- Date-times are text "yyyy-MM-dd HH:mm:ss"; yes/no values are 0/1.
-- Statements end with ";" at the end of a line.

CREATE TABLE IF NOT EXISTS Userinfo (
  Userid varchar(20) NOT NULL PRIMARY KEY,
  Name varchar(50),
  Sex varchar(10),
  Pwd varchar(50),
  Deptid integer,
  Nation varchar(50),
  Brithday text,
  EmployDate text,
  Telephone varchar(50),
  Duty varchar(50),
  NativePlace varchar(50),
  IDCard varchar(50),
  Address varchar(150),
  Mobile varchar(50),
  Educated varchar(50),
  Polity varchar(50),
  Specialty varchar(50),
  Remark varchar(250),
  MgFlag smallint,
  Cardnum varchar(20),
  UserFlag integer,
  Groupid integer
);

-- DeptName is unique without regard to case, as the Access database compared it.
CREATE TABLE IF NOT EXISTS Dept (
  Deptid integer PRIMARY KEY AUTOINCREMENT,
  DeptName varchar(50) COLLATE NOCASE UNIQUE,
  SupDeptid integer
);

CREATE TABLE IF NOT EXISTS FingerClient (
  Clientid integer,
  ClientName varchar(50),
  IPAddress varchar(50),
  Linkmode integer
);

-- One row per (Userid, CheckTime): every record writer relies on the refusal of a second.
-- Time first: records arrive in time order, so a batch touches the index's last pages.
CREATE TABLE IF NOT EXISTS Checkinout (
  Logid integer PRIMARY KEY AUTOINCREMENT,
  Userid varchar(20) NOT NULL,
  CheckTime text NOT NULL DEFAULT (datetime('now','localtime')),
  CheckType varchar(2) COLLATE NOCASE,
  Sensorid varchar(10),
  Checked integer NOT NULL DEFAULT 0,
  WorkType integer NOT NULL DEFAULT 0,
  AttFlag integer NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS Checkinout_TimeUser ON Checkinout (CheckTime, Userid);

CREATE TABLE IF NOT EXISTS BasePara (
  Company varchar(100)
);

-- Attendance-evaluation tables kept in the same database for other programs; only
-- Userid is used here (a person's rows are deleted with the person).
CREATE TABLE IF NOT EXISTS CheckLog (
  Logid integer PRIMARY KEY AUTOINCREMENT,
  Userid varchar(20) NOT NULL
);
CREATE TABLE IF NOT EXISTS Usershift (
  Logid integer PRIMARY KEY AUTOINCREMENT,
  Userid varchar(20) NOT NULL
);
CREATE TABLE IF NOT EXISTS UserTempshift (
  Logid integer PRIMARY KEY AUTOINCREMENT,
  Userid varchar(20) NOT NULL
);
CREATE TABLE IF NOT EXISTS UserLeave (
  Logid integer PRIMARY KEY AUTOINCREMENT,
  Userid varchar(20) NOT NULL
);
CREATE INDEX IF NOT EXISTS CheckLog_Userid ON CheckLog (Userid);
CREATE INDEX IF NOT EXISTS Usershift_Userid ON Usershift (Userid);
CREATE INDEX IF NOT EXISTS UserTempshift_Userid ON UserTempshift (Userid);
CREATE INDEX IF NOT EXISTS UserLeave_Userid ON UserLeave (Userid);
