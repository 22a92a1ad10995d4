CREATE TABLE qor_vktid (
  dbid nvarchar(20)
);

CREATE TABLE qor_testhdr (
  ser_num nvarchar(40),
  test_num nvarchar(50),
  DataID int IDENTITY(1,1) PRIMARY KEY,
  product nvarchar(50),
  customer nvarchar(50),
  location nvarchar(50),
  fluid nvarchar(50),
  bht numeric(5,1),
  geometry nvarchar(20),
  tqmult numeric(7,1),
  CreatedBy varchar(20),
  CreateDate datetime,
  testtype smallint,
  TestId int
);

CREATE TABLE qor_rawdata (
  DataID int,
  viscosity numeric(9,1),
  torque numeric(4,1),
  speed numeric(5,1),
  temperature numeric(4,1),
  pressure int,
  sstress numeric(6,1),
  srate numeric(5,1),
  bathtemp numeric(4,1),
  dataint nvarchar(8),
  docalc smallint,
  testtime nvarchar(11),
  rawdata nvarchar(40),
  CreateDate datetime,
  seq bigint IDENTITY(1,1) PRIMARY KEY
);

CREATE TABLE qor_rawdata_temp (
  DataID int,
  viscosity numeric(9,1),
  torque numeric(4,1),
  speed numeric(5,1),
  temperature numeric(4,1),
  pressure int,
  sstress numeric(6,1),
  srate numeric(5,1),
  bathtemp numeric(4,1),
  dataint nvarchar(8),
  docalc smallint,
  testtime nvarchar(11),
  rawdata nvarchar(40),
  CreateDate datetime,
  seq bigint IDENTITY(1,1) PRIMARY KEY
);

CREATE TABLE qor_powerlawdata (
  DataID int,
  nprime numeric(9,5),
  kprime numeric(9,5),
  correlation numeric(9,5),
  avgtemp numeric(4,1),
  testtime nvarchar(11),
  CreateDate datetime,
  disp_units varchar(6),
  seq bigint IDENTITY(1,1) PRIMARY KEY
);

CREATE TABLE qor_powerlawdata_temp (
  DataID int,
  nprime numeric(9,5),
  kprime numeric(9,5),
  correlation numeric(9,5),
  avgtemp numeric(4,1),
  testtime nvarchar(11),
  CreateDate datetime,
  disp_units varchar(6),
  seq bigint IDENTITY(1,1) PRIMARY KEY
);

CREATE TABLE qor_tsttmplparams (
  testid int IDENTITY(1,1) PRIMARY KEY,
  name char(20),
  numspeeds int,
  holdtime char(10),
  dotemp smallint,
  temperature numeric(10,2),
  tempramptime int,
  waitfortemp smallint,
  temprpm numeric(10,2),
  tempinterval char(10),
  mixstep smallint,
  mixrpm numeric(10,2),
  mixtime char(10),
  mixinterval char(10),
  datamode int,
  rampdataint char(10),
  powerlaw smallint,
  numramps int,
  CreateDate datetime,
  CreatedBy char(15),
  Show_Template bit,
  used_Template bit
);

CREATE TABLE qor_tsttmplspds (
  testid int,
  spdindex int,
  speed numeric(10,2),
  spdint smallint,
  srate numeric(10,2)
);

CREATE TABLE QOR_KESTUN_PRog_list (
  testid int,
  Name nchar(20),
  Show bit,
  Used bit,
  CreateDate datetime,
  CreatedBy varchar(20)
);

CREATE TABLE qor_kestunprogs (
  name char(20),
  stpindex int,
  cmd nvarchar(50),
  param1 nvarchar(25),
  param2 nvarchar(25),
  CreateDate datetime,
  CreatedBy varchar(20),
  testid int
);

CREATE TABLE qor_QuickStepTemplate_list (
  TestId int IDENTITY(1,1) PRIMARY KEY,
  name nchar(20),
  Show bit,
  Used bit,
  CreateDate datetime,
  CreatedBy nchar(20)
);

CREATE TABLE qor_QstSteps (
  testid int,
  stpindex int,
  name char(20),
  RPM numeric(10,2),
  srate numeric(10,2),
  spd_time smallint,
  hold_spd_duration char(10),
  temp_control bit,
  waitfor_temp bit,
  temperature numeric(10,2),
  temp_ramp_duration int,
  datamode int,
  data_intervals char(10),
  Powerlaw bit
);

CREATE TABLE qor_geometry (
  bob nvarchar(20),
  src real,
  smc real,
  ssize nvarchar(30),
  annulus nvarchar(30),
  geomid int IDENTITY(1,1) PRIMARY KEY
);

CREATE TABLE qor_sealhistory (
  sealid int IDENTITY(1,1) PRIMARY KEY,
  sealnum nvarchar(40),
  date_time nvarchar(20),
  days int,
  hhmmss nvarchar(20),
  reminder int,
  avgspeed numeric(10,2),
  avgtemp numeric(10,2),
  avgpress numeric(10,2)
);

CREATE TABLE qor_favtests (
  favid int IDENTITY(1,1) PRIMARY KEY,
  testid int,
  testname nvarchar(50),
  type smallint
);

CREATE TABLE qor_companyinfo (
  company nchar(40),
  address1 nchar(40),
  address2 nchar(40),
  city_state nchar(40)
);

CREATE TABLE qor_products (
  id int IDENTITY(1,1) PRIMARY KEY,
  name nvarchar(50)
);

CREATE TABLE qor_customers (
  id int IDENTITY(1,1) PRIMARY KEY,
  name nvarchar(50)
);

CREATE TABLE qor_fluidtypes (
  id int IDENTITY(1,1) PRIMARY KEY,
  name nvarchar(50)
);

CREATE TABLE qor_chemtypes (
  id int IDENTITY(1,1) PRIMARY KEY,
  name nvarchar(50)
);

CREATE TABLE qor_users (
  LoginName nvarchar(20),
  FullName nvarchar(100),
  Password nvarchar(255),
  AccessCount int,
  CreateDate datetime,
  CreatedTime nvarchar(12),
  Enabled bit,
  LastAccess datetime,
  LastAccTime nvarchar(12)
);

CREATE TABLE qor_useraccess (
  UserName nvarchar(20),
  Permission nvarchar(50)
);

CREATE TABLE qor_groups (
  GroupName nvarchar(50),
  Description nvarchar(255)
);

CREATE TABLE qor_groupmembers (
  GroupName nvarchar(50),
  UserName nvarchar(20)
);

CREATE TABLE qor_groupaccess (
  GroupName nvarchar(50),
  Permission nvarchar(50)
);

CREATE TABLE qor_permissions (
  Permission nvarchar(50),
  pAction nvarchar(20),
  Items nvarchar(max),
  FormName nvarchar(50)
);

CREATE INDEX ix_rawdata_dataid ON qor_rawdata (DataID, seq);

CREATE INDEX ix_rawdata_temp_dataid ON qor_rawdata_temp (DataID, seq);

CREATE INDEX ix_powerlawdata_dataid ON qor_powerlawdata (DataID, seq);

CREATE INDEX ix_powerlawdata_temp_dataid ON qor_powerlawdata_temp (DataID, seq);

CREATE INDEX ix_testhdr_sernum ON qor_testhdr (ser_num, test_num);

CREATE INDEX ix_testhdr_testnum ON qor_testhdr (test_num);

CREATE INDEX ix_testhdr_product ON qor_testhdr (product);

CREATE INDEX ix_testhdr_customer ON qor_testhdr (customer);

CREATE INDEX ix_testhdr_location ON qor_testhdr (location);

CREATE INDEX ix_testhdr_fluid ON qor_testhdr (fluid);

CREATE INDEX ix_testhdr_createdby ON qor_testhdr (CreatedBy);

CREATE INDEX ix_testhdr_template ON qor_testhdr (TestId, testtype);
