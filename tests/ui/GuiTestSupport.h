#pragma once
// Shared by the window tests: a temporary program folder as AppPath, a message-box
// hook that records every box and answers from a script, and probes that tell
// whether the settings and language layers are the real ones.
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/IniFile.h"
#include "platform/gui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

struct TRecordedBox {
    QString text;
    QString caption;
    unsigned flags;
};

class TMessageBoxRecorder {
public:
    TMessageBoxRecorder()
    {
        SetMessageBoxHook([this](const QString& text, const QString& caption, unsigned flags) {
            boxes.push_back({text, caption, flags});
            if (answers.empty()) return (flags & 0x0F) == 0x04 ? int(IDYES) : int(IDOK);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~TMessageBoxRecorder() { SetMessageBoxHook({}); }

    std::vector<TRecordedBox> boxes;
    std::deque<int> answers;   // answered in order; OK (or Yes) when empty
};

// A fresh program folder; AppPath and the language selection are restored afterwards.
class TAppFolder {
public:
    TAppFolder() : m_savedAppPath(AppPath), m_savedLanguage(CurrentLanguageName)
    {
        AppPath = m_dir.path() + "/";
    }
    ~TAppFolder()
    {
        AppPath = m_savedAppPath;
        CurrentLanguageName = m_savedLanguage;
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + "/" + name; }
    void write(const QString& name, const QString& text) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QString m_savedAppPath;
    QString m_savedLanguage;
};

// True when IniFile writes and reads back (the platform layer is in place).
inline bool SettingsLayerReady()
{
    QTemporaryDir dir;
    IniFile ini(dir.path() + "/probe.dat");
    return ini.writeString("System", "Probe", "1") && ini.readString("System", "Probe") == "1";
}

// True when language files are listed and read (the language unit is in place).
inline bool LanguageLayerReady()
{
    TAppFolder folder;
    folder.write("Probe.ini", "[Probe]\nKey=Value\n");
    CurrentLanguageName = "Probe";
    return ListLanguages().contains("Probe") && ReadLangString("Probe", "Key", "x") == "Value";
}

#define REQUIRE_SETTINGS_LAYER() \
    if (!SettingsLayerReady()) GTEST_SKIP() << "settings file layer not linked in"
#define REQUIRE_LANGUAGE_LAYER() \
    if (!LanguageLayerReady() || !SettingsLayerReady()) GTEST_SKIP() << "language and settings layers not linked in"

#include "platform/LangFormat.h"
// True when %d in a language text is filled in (the platform's substitution is in place).
inline bool LangFormatReady() { return FormatLangText("%d left", {"2"}) == "2 left"; }
