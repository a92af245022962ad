#pragma once
// The dictionary entries the program's code asks for, by name. The number
// is the entry's place in the dictionary (stdat/StDict.zeb, authored in
// app/data/stdict/dictionary.tsv); UiText(text::kSampleList) gives its text in
// the current language. The English text stands above each name. Entries
// with the same text but a row of their own (several "Max", "Settings")
// keep their own names, since a translation may tell them apart.

namespace app::text {

// ---- Captions of the menus and main windows ----
// "table only"
inline constexpr int kTableOnly = 1;
// "Test plan"
inline constexpr int kTestPlan = 2;
// "Tolerance curves"
inline constexpr int kToleranceCurves = 12;
// "Measurement graph"
inline constexpr int kMeasurementGraph = 27;
// "Settings"
inline constexpr int kSettings = 30;
// "Testers"
inline constexpr int kTesters = 33;
// "Company address"
inline constexpr int kCompanyAddress = 35;
// "Interface"
inline constexpr int kInterface = 36;
// "Database reorganisation"
inline constexpr int kDatabaseReorganisation = 37;
// "Field captions"
inline constexpr int kFieldCaptions = 38;
// "Edit test plans"
inline constexpr int kEditTestPlans = 40;
// "Sample list"
inline constexpr int kSampleList = 72;
// "Measurement series"
inline constexpr int kMeasurementSeries = 73;
// "Search"
inline constexpr int kSearch = 81;
// "Exit"
inline constexpr int kExit = 114;
// "Motor functions"
inline constexpr int kMotorFunctions = 304;
// "File"
inline constexpr int kFile = 399;
// "Open data file"
inline constexpr int kOpenDataFile = 655;
// "Copy data file"
inline constexpr int kCopyDataFile = 656;
// "The previous data file stays open:"
inline constexpr int kPreviousDataFileStaysOpen = 657;
// "Data file"
inline constexpr int kDataFile = 687;
// "Manual"
inline constexpr int kManual = 808;
// "Help"
inline constexpr int kHelp = 830;

// ---- Tool buttons of the main window ----
// "Create a new sample"
inline constexpr int kCreateNewSample = 6;
// "Show the sample list"
inline constexpr int kShowSampleList = 7;
// "Show the measurement series"
inline constexpr int kShowSeriesList = 8;
// "Show the measurement graph"
inline constexpr int kShowMeasurementGraph = 9;
// "Statistics of the sample"
inline constexpr int kSampleStatistics = 10;
// "Change tester"
inline constexpr int kChangeTester = 11;
// "Export the list"
inline constexpr int kExportList = 13;
// "Search samples"
inline constexpr int kSearchSamples = 14;
// "Motor stop"
inline constexpr int kMotorStop = 16;
// "Statistics"
inline constexpr int kStatistics = 100;
// "Move the motor"
inline constexpr int kMoveMotor = 184;
// "Exit program"
inline constexpr int kExitProgram = 548;

// ---- Data navigators ----
// "First record"
inline constexpr int kFirstRecord = 403;
// "Prior record"
inline constexpr int kPriorRecord = 404;
// "Next record"
inline constexpr int kNextRecord = 405;
// "Last record"
inline constexpr int kLastRecord = 406;
// "Insert record"
inline constexpr int kInsertRecord = 407;
// "Delete record"
inline constexpr int kDeleteRecord = 408;
// "Edit record"
inline constexpr int kEditRecord = 409;
// "Save"
inline constexpr int kSave = 410;
// "Cancel"
inline constexpr int kCancel = 411;
// "Refresh"
inline constexpr int kRefresh = 412;
// "Back"
inline constexpr int kBack = 667;

// ---- Field captions ----
// "Count"
inline constexpr int kCount = 76;
// "No."
inline constexpr int kNumberShort = 77;
// "Time"
inline constexpr int kTime = 79;
// "Max"
inline constexpr int kMax = 80;
// "Name"
inline constexpr int kName = 92;
// "Test sequence"
inline constexpr int kTestSequence = 93;
// "Force"
inline constexpr int kForce = 99;
// "Min"
inline constexpr int kMin = 105;
// "Max"
inline constexpr int kSeriesMax = 106;
// "Mean"
inline constexpr int kMean = 107;
// "Additional line"
inline constexpr int kAdditionalLine = 129;
// "Street"
inline constexpr int kStreet = 130;
// "Town"
inline constexpr int kTown = 131;
// "Tolerance curve"
inline constexpr int kToleranceCurve = 170;
// "Unit"
inline constexpr int kUnit = 188;
// "Extra 1"
inline constexpr int kExtra1 = 191;
// "Instrument"
inline constexpr int kInstrument = 237;
// "Curves"
inline constexpr int kCurves = 276;
// "Direction"
inline constexpr int kDirection = 279;
// "Remark"
inline constexpr int kRemark = 288;
// "Lower Y"
inline constexpr int kLowerY = 366;
// "Upper Y"
inline constexpr int kUpperY = 367;
// "Lower X"
inline constexpr int kLowerX = 368;
// "Upper X"
inline constexpr int kUpperX = 369;
// "Active"
inline constexpr int kActive = 517;
// "Extra 2"
inline constexpr int kExtra2 = 543;
// "Pitch"
inline constexpr int kPitch = 592;
// "Screw"
inline constexpr int kScrew = 594;
// "Nut"
inline constexpr int kNut = 595;
// "Clamp length"
inline constexpr int kClampLength = 598;
// "Strength"
inline constexpr int kStrength = 600;
// "Reading"
inline constexpr int kReading = 606;
// "Travel"
inline constexpr int kTravel = 630;
// "Sensor name"
inline constexpr int kSensorName = 671;
// "Channel"
inline constexpr int kChannel = 672;
// "Max. value"
inline constexpr int kMaxValue = 673;
// "Outer diameter"
inline constexpr int kOuterDiameter = 675;
// "Pitch diameter"
inline constexpr int kPitchDiameter = 676;
// "Core diameter"
inline constexpr int kCoreDiameter = 677;
// "Flank angle"
inline constexpr int kFlankAngle = 678;
// "Inner bearing"
inline constexpr int kInnerBearing = 679;
// "Outer bearing"
inline constexpr int kOuterBearing = 680;
// "Decimals"
inline constexpr int kDecimals = 695;
// "Pause [s]"
inline constexpr int kPauseSeconds = 705;
// "Position of max"
inline constexpr int kPositionOfMax = 710;
// "Factor"
inline constexpr int kFactor = 718;
// "Remark"
inline constexpr int kReadingRemark = 753;
// "Reading"
inline constexpr int kReadingValue = 754;
// "Position"
inline constexpr int kPosition = 755;
// "Function"
inline constexpr int kFunction = 756;
// "Min 2"
inline constexpr int kMin2 = 765;

// ---- Statistics ----
// "Statistics"
inline constexpr int kReadingStatistics = 113;
// "Range"
inline constexpr int kRange = 315;
// "Std. deviation"
inline constexpr int kStdDeviation = 503;
// "Variance"
inline constexpr int kVariance = 504;
// "Coeff. of variation"
inline constexpr int kCoeffVariation = 505;
// "Cpk"
inline constexpr int kCpk = 506;
// "Cm"
inline constexpr int kCm = 507;
// "Good"
inline constexpr int kGood = 508;
// "Bad"
inline constexpr int kBad = 509;

// ---- Samples: header, new sample, selection, deletion ----
// "Comment"
inline constexpr int kComment = 5;
// " save as a text file"
inline constexpr int kSaveAsTextFile = 28;
// "Click to edit the test plan"
inline constexpr int kClickToEditTestPlan = 31;
// "create new"
inline constexpr int kCreateNew = 84;
// "Enter all fields new"
inline constexpr int kEnterAllFieldsNew = 85;
// "Copy the contents"
inline constexpr int kCopyContents = 86;
// "This number or name exists already."
inline constexpr int kNumberOrNameExists = 257;
// "Number of the new sample (double click: current number)"
inline constexpr int kNewSampleNumberHint = 305;
// "Selection criteria"
inline constexpr int kSelectionCriteria = 342;
// "Sample selection"
inline constexpr int kSampleSelection = 343;
// "Filter"
inline constexpr int kFilter = 344;
// "Select samples by the criteria"
inline constexpr int kSelectSamplesByCriteria = 345;
// "Print"
inline constexpr int kPrint = 350;
// "Print the list"
inline constexpr int kPrintList = 351;
// "Delete all"
inline constexpr int kDeleteAll = 352;
// "Delete all selected samples"
inline constexpr int kDeleteAllSelectedSamples = 353;
// "delete"
inline constexpr int kDelete = 354;
// "Delete the current sample"
inline constexpr int kDeleteCurrentSample = 355;
// "from"
inline constexpr int kSelectFrom = 357;
// "to"
inline constexpr int kSelectTo = 358;
// "Done."
inline constexpr int kDone = 256;
// "Delete all selected samples with their series?"
inline constexpr int kDeleteSelectedSamplesQuestion = 266;
// "Delete the sample with all its series?"
inline constexpr int kDeleteSampleQuestion = 269;
// "Right mouse button: edit"
inline constexpr int kRightClickToEdit = 612;
// "Free text, stored with the sample"
inline constexpr int kFreeTextStoredWithSample = 708;
// "Notes on the test plan"
inline constexpr int kNotesOnTestPlan = 728;

// ---- Series list and result window ----
// "No test plan is assigned to this sample."
inline constexpr int kNoTestPlanForSample = 29;
// "Really delete"
inline constexpr int kReallyDelete = 49;
// "Delete this series?"
inline constexpr int kDeleteThisSeries = 82;
// "Start the measurement"
inline constexpr int kStartTheMeasurement = 133;
// "Stop the motor"
inline constexpr int kStopMotor = 448;
// "Zero"
inline constexpr int kZero = 449;
// "Delete series"
inline constexpr int kDeleteSeries = 563;
// "Edit readings"
inline constexpr int kEditReadings = 564;
// "Remark on the series"
inline constexpr int kSeriesRemark = 707;
// "Show all"
inline constexpr int kShowAll = 719;
// "No first step of the measurement found."
inline constexpr int kNoFirstStepFound = 812;

// ---- Confirmations shared by several windows ----
// "Are you sure? Deleting cannot be undone."
inline constexpr int kDeletingCannotBeUndone = 180;

// ---- Log-in, testers and settings ----
// "The settings could not be loaded."
inline constexpr int kSettingsNotLoaded = 413;
// "Log-in"
inline constexpr int kLogIn = 485;
// "Protocol title"
inline constexpr int kProtocolTitle = 103;
// "Protocol title 2"
inline constexpr int kProtocolTitle2 = 104;
// "Company"
inline constexpr int kCompany = 128;
// "Explanatory hints"
inline constexpr int kExplanatoryHints = 222;
// "Automatic data export"
inline constexpr int kAutomaticDataExport = 223;
// "Motor connected "
inline constexpr int kMotorConnected = 225;
// "Archive as ZIP"
inline constexpr int kArchiveAsZip = 229;
// "On exit the data file"
inline constexpr int kOnExitTheDataFile = 230;
// "is copied into a ZIP archive."
inline constexpr int kIsCopiedIntoZip = 231;
// "Folder and file: see the settings."
inline constexpr int kZipFolderInSettings = 232;
// "Address"
inline constexpr int kAddress = 306;
// "The logo (logo.bmp) cannot be loaded."
inline constexpr int kLogoNotLoaded = 391;
// "logo"
inline constexpr int kLogo = 392;
// "Print the logo in the protocol"
inline constexpr int kPrintLogoInProtocol = 393;
// "Settings"
inline constexpr int kSettingsGroup = 394;
// "Large value display"
inline constexpr int kLargeValueDisplay = 499;
// "Shows max, min and mean in large digits in the series list"
inline constexpr int kLargeValueDisplayHint = 500;
// "Start by date"
inline constexpr int kStartByDate = 501;
// "Sort the sample list by date"
inline constexpr int kSortSamplesByDate = 502;
// "Please name a data file first."
inline constexpr int kNameDataFileFirst = 666;
// "laboratory"
inline constexpr int kLaboratory = 699;
// "Laboratory functions"
inline constexpr int kLaboratoryFunctions = 700;
// "for development and service"
inline constexpr int kForDevelopmentAndService = 701;
// "Show result window"
inline constexpr int kShowResultWindow = 811;

// ---- Master-data editors ----
// "apply"
inline constexpr int kApply = 102;
// "X units"
inline constexpr int kXUnits = 307;
// "Y units"
inline constexpr int kYUnits = 308;
// "Verdict texts"
inline constexpr int kVerdictTexts = 330;
// "Code"
inline constexpr int kCode = 331;
// "use"
inline constexpr int kUse = 333;
// "and sample fields"
inline constexpr int kAndSampleFields = 359;
// "Verdict"
inline constexpr int kVerdict = 422;
// "Edit units"
inline constexpr int kEditUnits = 668;

// ---- Database reorganisation ----
// "Delete all measurement data"
inline constexpr int kDeleteAllMeasurementData = 178;
// "All samples and measurement data will be deleted. Continue?"
inline constexpr int kAllDataWillBeDeleted = 179;
// "Delete the whole archive"
inline constexpr int kDeleteWholeArchive = 183;
// "The program closes now. Please start it again."
inline constexpr int kProgramClosesStartAgain = 242;
// "Reorganisation"
inline constexpr int kReorganisation = 243;
// "The reorganisation failed. The data file is kept."
inline constexpr int kReorganisationFailed = 244;
// "Reorganisation finished"
inline constexpr int kReorganisationFinished = 245;
// "Start reorganisation"
inline constexpr int kStartReorganisation = 309;
// "System functions"
inline constexpr int kSystemFunctions = 310;
// "The data file is compacted and checked."
inline constexpr int kDataFileCompactedAndChecked = 311;
// "The program closes afterwards."
inline constexpr int kProgramClosesAfterwards = 312;
// "Please wait."
inline constexpr int kPleaseWait = 313;

// ---- Test-plan editor, new plans and frames ----
// "New test plan"
inline constexpr int kNewTestPlan = 91;
// "Name of the new plan (double click: name of the current plan)"
inline constexpr int kNewPlanNameHint = 168;
// "Caption of the Y axis"
inline constexpr int kCaptionYAxis = 185;
// "save each"
inline constexpr int kSaveEach = 192;
// "first and last"
inline constexpr int kFirstLast = 193;
// "The measurement number exceeds the number of cycles."
inline constexpr int kMeasurementNumberOverCycles = 198;
// "Please choose a test sequence."
inline constexpr int kChooseTestSequence = 246;
// "Please enter the save interval and the pause."
inline constexpr int kEnterSaveIntervalAndPause = 249;
// "up"
inline constexpr int kUp = 280;
// "down"
inline constexpr int kDown = 281;
// "Copies the current plan with all its steps"
inline constexpr int kCopiesPlanWithSteps = 360;
// "Please enter all coordinates of the window"
inline constexpr int kEnterWindowCoordinates = 420;
// "Acceleration"
inline constexpr int kAcceleration = 427;
// "clockwise"
inline constexpr int kClockwise = 438;
// "anticlockwise"
inline constexpr int kAnticlockwise = 439;
// "Please choose the type and unit of the axes."
inline constexpr int kChooseAxisTypeAndUnit = 447;
// "Warning!"
inline constexpr int kWarning = 450;
// "The test plan is deleted with all its steps."
inline constexpr int kPlanDeletedWithSteps = 451;
// " Samples that use it lose their plan."
inline constexpr int kSamplesLoseTheirPlan = 452;
// " Continue?"
inline constexpr int kContinueQuestion = 453;
// "Really delete the test plan?"
inline constexpr int kReallyDeleteTestPlan = 454;
// "Delete the test plan"
inline constexpr int kDeleteTestPlan = 455;
// "Create a new plan as a copy"
inline constexpr int kNewPlanAsCopy = 456;
// "Direction of rotation"
inline constexpr int kDirectionOfRotation = 480;
// "open"
inline constexpr int kOpen = 497;
// "closed"
inline constexpr int kClosed = 498;
// "New"
inline constexpr int kNew = 561;
// "The upper limit must be greater than the lower one."
inline constexpr int kUpperLimitNotAboveLower = 572;
// "Please enter a percentage other than 0."
inline constexpr int kEnterNonZeroPercentage = 585;
// "mm"
inline constexpr int kMillimetre = 619;
// "°/s"
inline constexpr int kDegreesPerSecond = 621;
// "mm/min"
inline constexpr int kMillimetresPerMinute = 622;
// "Tolerance"
inline constexpr int kTolerance = 684;
// "Notes"
inline constexpr int kNotes = 725;
// "Edit"
inline constexpr int kEdit = 738;
// "Max"
inline constexpr int kStepMax = 740;
// "Mean"
inline constexpr int kStepMean = 741;
// "Min"
inline constexpr int kStepMin = 742;
// "Name of the characteristic"
inline constexpr int kCharacteristicName = 759;
// "Tolerance"
inline constexpr int kStepTolerance = 760;
// "Insert step"
inline constexpr int kInsertStep = 771;
// "Delete step"
inline constexpr int kDeleteStep = 772;
// "limits"
inline constexpr int kLimits = 783;
// "The options of the test plan are damaged:"
inline constexpr int kPlanOptionsDamaged = 801;
// "Please check the options and save the plan."
inline constexpr int kCheckOptionsAndSavePlan = 802;

// ---- Measured-value editor and values frame ----
// "Readings"
inline constexpr int kReadings = 24;
// "Direct reading"
inline constexpr int kDirectReading = 74;
// "Export the readings as a text file"
inline constexpr int kExportReadingsTextFile = 115;
// "Delete range"
inline constexpr int kDeleteRange = 150;
// "Delete reading"
inline constexpr int kDeleteReading = 156;
// "Delete the readings from ... to ..."
inline constexpr int kDeleteReadingsFromTo = 158;
// "Delete reading - no."
inline constexpr int kDeleteReadingNumber = 240;
// "Delete the readings in this range?"
inline constexpr int kDeleteReadingsInRange = 268;
// "Running no."
inline constexpr int kRunningNo = 316;
// "from"
inline constexpr int kFrom = 317;
// "to"
inline constexpr int kTo = 318;
// "Export the readings to Excel"
inline constexpr int kExportReadingsExcel = 396;
// "Convert diagonal"
inline constexpr int kConvertDiagonal = 644;
// "Follow-up measurement"
inline constexpr int kFollowUpMeasurement = 645;
// "Save Excel file"
inline constexpr int kSaveExcelFile = 692;
// "Diagonal"
inline constexpr int kDiagonal = 704;
// "Accept"
inline constexpr int kAccept = 799;

// ---- Measurement run ----
// "Measurement"
inline constexpr int kMeasurement = 42;
// "Preparing the instruments ..."
inline constexpr int kPreparingInstruments = 44;
// "Overload! The measurement ends after this step."
inline constexpr int kOverloadEndsAfterStep = 46;
// "Preparing the measurement"
inline constexpr int kPreparingMeasurement = 47;
// "Recording"
inline constexpr int kRecording = 87;
// "Waiting for the start"
inline constexpr int kWaitingForStart = 95;
// "Pause after the step"
inline constexpr int kPauseAfterStep = 201;
// "Waiting for the switch"
inline constexpr int kWaitingForSwitch = 213;
// "Cycle"
inline constexpr int kCycle = 371;
// "Measurement finished"
inline constexpr int kMeasurementFinished = 415;
// "Return curve"
inline constexpr int kReturnCurve = 487;
// "The torque head returns home. Continue?"
inline constexpr int kTorqueHeadReturnsHome = 488;
// "The measurement stopped: limit reached or tolerance window left."
inline constexpr int kMeasurementStoppedAtLimit = 638;
// "End the measurement (Esc)"
inline constexpr int kEndMeasurementEsc = 781;
// "Delete the last reading"
inline constexpr int kDeleteLastReading = 804;
// "The safety door is open. Please close it."
inline constexpr int kSafetyDoorOpen = 809;

// ---- Interface settings, sensors and motor ----
// "Close"
inline constexpr int kClose = 94;
// "Baud rate of the instrument from the device list"
inline constexpr int kBaudRateFromDeviceList = 189;
// "COM port"
inline constexpr int kComPort = 239;
// "Please enter the maximum force of the sensor."
inline constexpr int kEnterSensorMaxForce = 250;
// "The connection was cancelled."
inline constexpr int kConnectionCancelled = 251;
// "The COM port is used by the motor. "
inline constexpr int kComPortUsedByMotor = 252;
// "The port cannot be opened or the instrument does not answer."
inline constexpr int kPortNotOpenOrNoAnswer = 253;
// "The settings could not be saved."
inline constexpr int kSettingsNotSaved = 254;
// "The connection to the instrument was lost:"
inline constexpr int kInstrumentConnectionLost = 951;
// "The motor port cannot be opened."
inline constexpr int kMotorPortNotOpen = 263;
// "Sensor"
inline constexpr int kSensor = 284;
// "Interfaces and instruments"
inline constexpr int kInterfacesAndInstruments = 336;
// "Number of the COM port"
inline constexpr int kComPortNumber = 338;
// "Test the connection"
inline constexpr int kTestConnection = 340;
// "Angle"
inline constexpr int kAngle = 428;
// "Second instrument (COM B)"
inline constexpr int kSecondInstrument = 580;
// "Sensor settings"
inline constexpr int kSensorSettings = 615;
// "Read the motor position"
inline constexpr int kReadMotorPosition = 632;
// "The travel comes from the motor controller"
inline constexpr int kTravelFromMotorController = 633;
// "Maximum force (overload limit)"
inline constexpr int kMaxForceOverloadLimit = 637;
// "Factor 100 converts Nm to Ncm"
inline constexpr int kFactor100NmToNcm = 833;
// "Move the motor by hand"
inline constexpr int kMoveMotorByHand = 145;
// "Connect"
inline constexpr int kConnect = 319;
// "Manual operation"
inline constexpr int kManualOperation = 327;
// "Motor control"
inline constexpr int kMotorControl = 329;

// ---- Graph window, series frames and protocol ----
// "Start a measurement"
inline constexpr int kStartMeasurement = 19;
// "Readings on/off"
inline constexpr int kReadingsOnOff = 20;
// "Grid lines on/off"
inline constexpr int kGridLinesOnOff = 22;
// "Zoom in"
inline constexpr int kZoomIn = 23;
// "Print the protocol"
inline constexpr int kPrintProtocol = 25;
// "Test parameters"
inline constexpr int kTestParameters = 39;
// "The statistics of the series were set to 0."
inline constexpr int kSeriesStatisticsSetToZero = 51;
// "The statistics could not be computed."
inline constexpr int kStatisticsNotComputed = 52;
// "Save the chart as a picture"
inline constexpr int kSaveChartAsPicture = 68;
// "Picture"
inline constexpr int kPicture = 69;
// "Signature"
inline constexpr int kSignature = 101;
// "Curve evaluation"
inline constexpr int kCurveEvaluation = 121;
// "Protocol with graph"
inline constexpr int kProtocolWithGraph = 144;
// "Save chart"
inline constexpr int kSaveChart = 272;
// "Cycles"
inline constexpr int kCycles = 287;
// "Tolerance lines on/off"
inline constexpr int kToleranceLinesOnOff = 289;
// "Speed"
inline constexpr int kSpeed = 426;
// "Reset the axes"
inline constexpr int kResetAxes = 461;
// "Mark the curve"
inline constexpr int kMarkCurve = 489;
// "Point labels"
inline constexpr int kPointLabels = 490;
// "Copy the chart"
inline constexpr int kCopyChart = 491;
// "Change the X axis"
inline constexpr int kChangeXAxis = 607;
// "Change the Y axis"
inline constexpr int kChangeYAxis = 608;
// "Frequency"
inline constexpr int kFrequency = 693;
// "Protocol without graph"
inline constexpr int kProtocolWithoutGraph = 774;
// "Legend on/off"
inline constexpr int kLegendOnOff = 784;
// "Page"
inline constexpr int kPage = 803;
// "Close the test plan without further changes?"
inline constexpr int kCloseTestPlanUnchanged = 900;
// "The series is full: it holds at most 10001 readings. Recording stops here."
inline constexpr int kSeriesFull = 950;
// "The results of the series were not stored; they follow when the data file
// is next opened."
inline constexpr int kResultsNotStored = 952;
// "The statistics of the sample were not stored; they are computed again
// when the graph is next shown."
inline constexpr int kSampleStatisticsNotStored = 953;
// "Reading not stored, run ended; the results follow when the data file is
// next opened."
inline constexpr int kReadingNotStored = 954;
// "The settings file cannot be written: window positions and settings are
// not kept."
inline constexpr int kSettingsFileNotWritten = 955;

}  // namespace app::text
