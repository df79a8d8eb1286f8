-- An attendance database of the oldest layout: none of the objects the upgrade adds,
-- Checkinout still without Logid and its key. Two records and a person to carry over.
CREATE TABLE Userinfo (Userid varchar(20) NOT NULL PRIMARY KEY, Name varchar(50), Sex varchar(10),
  Pwd varchar(50), Deptid integer, Nation varchar(50), Brithday text, EmployDate text,
  Telephone varchar(50), Duty varchar(50), NativePlace varchar(50), IDCard varchar(50),
  Address varchar(150), Mobile varchar(50), Educated varchar(50), Polity varchar(50),
  Specialty varchar(50), Remark varchar(250), MgFlag smallint, Cardnum varchar(20),
  UserFlag integer, Groupid integer);
CREATE TABLE Dept (Deptid integer PRIMARY KEY AUTOINCREMENT, DeptName varchar(50) UNIQUE, SupDeptid integer);
CREATE TABLE FingerClient (Clientid integer, ClientName varchar(50), IPAddress varchar(50), Linkmode integer);
CREATE TABLE Checkinout (Userid varchar(20), CheckTime text, CheckType varchar(2), Sensorid varchar(10),
  Checked integer, WorkType integer, AttFlag integer);
CREATE TABLE BasePara (Company varchar(100));
CREATE TABLE CheckLog (Userid varchar(20));
CREATE TABLE Usershift (Userid varchar(20));
CREATE TABLE UserTempshift (Userid varchar(20));
CREATE TABLE UserLeave (Userid varchar(20));
INSERT INTO Userinfo (Userid, Name, Deptid, Duty) VALUES ('7', 'Wang', 1, 'Clerk');
INSERT INTO Dept (DeptName, SupDeptid) VALUES ('HQ', 0);
INSERT INTO FingerClient VALUES (12345, 'Door', '192.168.1.9', 1);
INSERT INTO Checkinout VALUES ('7', '2012-03-05 08:00:00', 'I', '1', NULL, 0, 1);
INSERT INTO Checkinout VALUES ('7', '2012-03-05 17:30:00', 'O', '1', 0, 2, 1);
INSERT INTO BasePara VALUES ('Head office');
