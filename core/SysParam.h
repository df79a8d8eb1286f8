#pragma once
// The settings record and its companion globals, read once from RODedir.dat at
// start-up and written back key by key by the writers that change them.
#include <QString>
#include <QSize>
#include <cstdint>

struct TSysParam {
    bool AutoDisconnect = false;
    std::uint32_t COM_RespTimeout = 2;   // seconds
    std::uint32_t NET_RespTimeout = 5;   // seconds
    bool EnableTTS = false;
    bool AutoDelRec = false;
    std::int32_t NETPort = 5010;
    std::int32_t PageCode = 0;
    bool Enable1N = false;
    bool TemplatesLoaded = false;
    std::int32_t DeviceType = 0;
};

struct TFontSet {
    QString FontName;
    std::int32_t FontSize = 0;
    std::int32_t FontCharSet = 0;
};

extern TSysParam SysParam;
extern QString AdminPwd;       // plain administrator password in memory; empty = no login
extern std::int32_t DelayTime; // ms before every RS485 request
extern QString DBConnStr;
extern TFontSet FontSet;
extern QString MsgCaption1;    // caption of notice boxes
extern QString MsgCaption2;    // caption of confirmation boxes
extern QString AppPath;        // program folder with a trailing separator
extern int AnsiCodePage;       // 950 or 936 (see LocaleAnsiCodePage)

// The values of RODedir.dat that the main window applies to itself.
struct TWindowSettings {
    QString Style = "Blue";
    QString Language = "Chinese";
    int FormWidth = 0;
    int FormHeight = 0;
};

QString SettingsFilePath();    // AppPath + "RODedir.dat" (or the file under another case)
// Reads the settings file into SysParam and the companion globals and returns
// what the window applies (skin, language, size already cut to the screen).
TWindowSettings LoadSettingsValues(const QSize& screen);
// Makes Template, Log and AttPic under AppPath when nothing of that name exists.
// Returns false (with a message in *error) when a folder cannot be made.
bool CreateDataFolders(QString* error = nullptr);
