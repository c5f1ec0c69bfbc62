#pragma once

#include <QString>
#include <QStringList>

// Every user-visible text, in English and Chinese. Exactly two instances exist; screens pick the one of
// their language with of(), code away from screens (decoders, catalogue) reads current().
struct S
{
    QString cancel;
    QString ok;
    QString retry;
    QString unknown;
    QString overview;
    QString detail;
    QString settings;
    QString bluetoothOff;
    QString enableBluetoothHint;
    QString notConnected;
    QString connecting;
    QString unknownDevice;
    QString waitingForAnswer;
    QString notAnswering;
    // The link panel.
    QString linkPanel;
    QString linkStateLabel;
    QString linkConnected;
    QString linkLost;
    QString linkUuidGroup;
    QString linkPayloadSize;
    QString linkBytes; // %1: a number of bytes
    QString linkSignal;
    QString linkLastAnswer;
    QString linkAnswersRequests;
    QString linkRejected;
    QString linkJoined;
    QString linkPiecesDropped;
    QString linkReconnects;
    QString linkLongestOutage;
    QString linkNone;
    QString linkAgo;         // %1: a duration
    QString durationSeconds; // %1
    QString durationMinutes; // %1 minutes, %2 seconds
    QString durationHours;   // %1 hours, %2 minutes
    QString disconnect;
    QString connect;
    QString scan;
    QString unbind;
    QString confirmUnbind;
    QString unbindHint;
    QString settingsDamaged; // %1: where the damaged file was copied
    // History turned off, and what to do; %1: the history file.
    QString historyDiskFull;
    QString historyReadOnly;
    QString historyDamaged;
    QString historyNewerFile;
    QString historyUnusable; // %2: what went wrong, as the database says it
    QString historyMonitoringGoesOn;
    QString historyKeptAndLost; // %1 readings kept in the file %2, %3 lost
    QString historyLockedTooLong;
    QString updated;
    QString bluetoothPermissionRequired;
    QString bluetoothOffHint;
    QString connectFailedRetry;
    QString scanDevices;
    QString rescan;
    QString close;
    QString scanning;
    QString noDeviceFound;
    QString connectingEllipsis;
    QString bindDevice;
    QString bindHint;
    QString confirmBind;
    QString bindFailed;
    QString enterPassword;
    QString enterAdminPassword;
    QString wrongPassword;
    // Setting the administrator password, and a settings file that could not be read whole.
    QString setPassword;
    QString currentPassword;
    QString newPassword;
    QString repeatPassword;
    QString passwordSaved;
    QString passwordForThisRun; // %1: the settings file
    QString passwordInMemory;
    QString passwordsDiffer;
    QString passwordEmpty;
    QString passwordInvalid; // %1: the longest password
    QString passwordLost;    // %1: the settings file, or settingsInMemory
    QString settingsInMemory;
    QString settingsLost;            // %1: the keys
    QString settingsUnnamedLines;    // %1: a count
    QString settingsDamagedInMemory; // %1: the settings file
    QString settingsUnreadable;      // %2: why
    QString settingsNotRegularFile;
    QString settingsFileTooLarge;
    QString passwordMustBeSetAgain;
    QString readParams;
    QString writeParams;
    QString unlocked;
    QString unlockEdit;
    QString readParamsHint;
    QString readTimeout;
    QString deviceNotConnected;
    QString remoteControl;
    QString chargeMos;
    QString dischargeMos;
    QString bmsReset;
    QString bmsResetReboot;
    QString confirmReset;
    QString shutdown;
    QString enterShutdownMode;
    QString confirmShutdown;
    QString factoryReset;
    QString restoreFactorySettings;
    QString confirmFactoryReset;
    QString currentCal;
    QString currentZeroCalibration;
    QString confirmCurrentCal;
    QString commandSent;
    QString language;
    QString chinese;
    QString english;
    QString languageUpdated;
    QString reviewTitle;
    QString reviewNoChanges;
    QString reviewBoardValue;
    QString reviewNewValue;
    QString reviewWrite;
    QString releaseBelowThreshold;
    QString releaseAboveThreshold;
    QString addressChangeWarning;
    QString addressChangeTitle;
    // After a write that changed the address: %1 the new address, %2 the one this program talks to.
    QString addressChangedUnreachable;
    QString changeAnyway;
    QString otherBoardWarning;
    QString paramsVerified;
    QString writeNotTaken;
    QString writeSentValue;
    QString writeHeldValue;
    QString writeRefused;
    QString readBackFailed;
    QString paramsChangedBack;
    QString discardUnsaved;
    QString discardUnsavedOne; // the question for exactly one change
    QString discardUnsavedHint;
    QString discard;
    QString heldChangedTo;
    QString saveToFile;
    QString loadFromFile;
    QString paramsSaved;
    QString paramsSaveFailed;
    QString paramFileRefused;
    QString paramFileNotJson;
    QString paramFileWrongFormat;
    QString paramFileWrongVersion;
    QString paramFileWrongCount;
    QString paramFileBadValue;
    QString paramFileUnreadable;
    QString paramFileNotRegular;
    QString paramFileTooLarge;
    QString paramsStale;
    QString writingParams;
    QString totalVoltage;
    QString totalCurrent;
    QString maxCellV;
    QString minCellV;
    QString maxVDiff;
    QString maxCellTemp;
    QString minCellTemp;
    QString mosTemp;
    QString capacity;
    QString cycle;
    QString cycleUnit;
    QString protectionStatus;
    QString level1;
    QString level2;
    QString systemStatus;
    QString basicInfo;
    QString cycleCount;
    QString chargeCount;
    QString totalCharged;
    QString totalDischarged;
    QString level3;
    QString temperature;
    QString cellVoltage;
    QString none;
    QString protectionClear; // an enum state for "no protection": Home Assistant reads "None" as unknown
    QString standby;
    QString notAvailable;
    QString chargeMosFault;
    QString dischargeMosFault;
    QString sensorDisconnected;
    QString totalOv;
    QString totalUv;
    QString cellOv;
    QString cellUv;
    QString deepUv;
    QString voltageDiff;
    QString chargeOc;
    QString dischargeOc1;
    QString dischargeOc2;
    QString mosHighTemp;
    QString envHighTemp;
    QString chargeHighTemp;
    QString dischargeHighTemp;
    QString chargeLowTemp;
    QString dischargeLowTemp;
    QString shortCircuit;
    QString tempDiff;
    QString statusChargeMos;
    QString statusDischargeMos;
    QString preCharge;
    QString preDischarge;
    QString charging;
    QString discharging;
    QString weakSwitch;
    QString heating;
    QString buzzer;
    QString display;
    QString ccCharge;
    QString lowBattery;
    QString iwdgReset;
    QString fuseBlown;
    QString factoryMode;
    QString catBasic;
    QString catTotalVoltageProtection;
    QString catCellVoltageProtection;
    QString catCurrentProtection;
    QString catTemperatureProtection;
    QString catHeatingSoc;
    QString catSwitch;
    QString on;
    QString off;
    QString history;
    QString span1h;
    QString span24h;
    QString span7d;
    QString span30d;
    QString spanAll;
    QString exportCsv;
    QString historySaved; // %1: the file
    QString noHistory;
    QString noReadingHere;
    // A history file that is not Ohmtrail's, when recording; %1: the file.
    QString historyNotOurs;
    // Reading the history file (ohmtrail-cli history); %1: the file.
    QString historyReadNotOurs;
    QString historyReadDamaged;
    QString historyReadNewer;
    QString historyReadOlder;
    QString historyReadFailed; // %2: what went wrong, as the database says it
    QString historyMissing;
    QString historyOutputFailed;
    QString cellSpread;
    QString cellNumber;        // %1: 1-based cell number
    QString lowestHighestCell; // %1, %2: cell numbers
    QString eventLinkUp;
    QString eventLinkLost;
    QString eventReconnected;
    QString eventParameterWrite;
    QString eventCommandSent;
    QString eventAlarm;
    QString eventRecordingEnded;
    // History page: legends, export and file choosers.
    QString legendLowestCell;  // %1: cell number
    QString legendHighestCell; // %1: cell number
    QString legendOtherCells;
    QString legendSensor; // %1: sensor number
    QString exportRawRows;
    QString exportMinuteRows;
    QString historyExportedRaw;     // %1: how many readings, %2: the file
    QString historyExportedMinutes; // %1: how many rows, %2: the file
    QString csvFiles;
    QString parameterFiles;
    QString fileSave; // the file dialog's accepting button when saving
    QString fileOpen; // and when loading
    // Alarms in the window and on the desktop.
    QString alarms;
    QString alarmsActive;
    QString alarmsRecent;
    QString alarmRaised;
    QString alarmCleared;
    QString alarmActiveCount;       // %1: how many alarms are active
    QString alarmNotificationTitle; // %1: the board
    QString alarmBackToNormalTitle; // %1: the board
    // Alarm texts; numbers come formatted, units are in the texts.
    QString alarmCellHigh;        // %1: cell number, %2: its voltage, %3: the limit
    QString alarmCellLow;         // as alarmCellHigh
    QString alarmCellBack;        // %1: cell number, %2: its voltage
    QString alarmSpreadHigh;      // %1: spread, %2: the limit
    QString alarmSpreadBack;      // %1: spread
    QString alarmTemperatureHigh; // %1: sensor number as the detail page counts, %2: value, %3: limit
    QString alarmTemperatureLow;  // as alarmTemperatureHigh
    QString alarmTemperatureBack; // %1: sensor number, %2: value
    QString alarmMosHigh;         // %1: value, %2: limit
    QString alarmMosBack;         // %1: value
    QString alarmSocLow;          // %1: state of charge, %2: limit
    QString alarmSocBack;         // %1: state of charge
    QString alarmProtection;      // %1: the protections raised, alarmProtectionLevel each
    QString alarmProtectionLevel; // %1: level (level1..level3), %2: the protections of that level
    QString alarmProtectionSeparator;
    QString alarmProtectionOver;
    QString alarmNoAnswer; // %1: seconds
    QString alarmLinkDown; // %1: seconds
    QString alarmLinkRestored;
    // The settings page's MQTT card; %1: the broker's address or the reason.
    QString mqttTitle;
    QString mqttPublish;
    QString mqttBroker;
    QString mqttUser;
    QString mqttPasswordFile;
    QString mqttCaFile;
    QString mqttBridgeId;
    QString mqttAllowCommands;
    QString mqttApply;
    QString mqttOff;
    QString mqttConnecting;
    QString mqttPublishing;
    QString mqttUnreachable;
    QString mqttRefused;
    QString mqttInvalid;
    // The settings page's "Keep history" card.
    QString keepHistory;
    QString keepHistoryHint;
    // Why the live pages have no adapter to use, and how to go on.
    QString noBluetoothAdapter;
    QString noBluetoothAdapterHint;
    QString bluetoothServiceDown;
    QString bluetoothServiceDownHint;
    QString bluetoothNotReady;
    QString bluetoothNotReadyHint;
    QString trySimulation;
    // Old values and a lost link, told as such.
    QString lastReading; // %1: hh:mm:ss
    QString linkLostReconnecting;
    QString linkLostNextAttempt; // %1: hh:mm:ss of the next attempt
    QString needsLink;
    QString noAlarmsYet;
    // Parameter names in block order, index 0..76.
    QStringList paramNames;

    static const S &en();
    static const S &zh();

    // English for "en", Chinese for anything else.
    static const S &of(const QString &languageCode);

    // Process-wide record used by texts made away from screens; starts as Chinese.
    static const S &current();
    static void setLocale(const QString &languageCode);
};

// Two sentences of one message: a space after an English full stop, none after a Chinese one.
QString joinSentences(const QString &first, const QString &second);
