#pragma once
// Shared by the window tests: a temporary program folder as AppPath (with the
// empty-database schema, as in the install folder) and a message-box hook that
// records every box and answers from a script.
#include "core/Language.h"
#include "fakes/FastPasswords.h"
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
    TMessageBoxRecorder() { Install(); }
    // Answers the boxes again after a test let real ones show.
    void Install()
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

// The schema of a new database, from the source tree.
inline QString ResourceSchemaFile() { return QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql"); }

// A fresh program folder; AppPath and the language selection are restored afterwards.
class TAppFolder {
public:
    TAppFolder() : m_savedAppPath(AppPath), m_savedLanguage(CurrentLanguageName)
    {
        AppPath = m_dir.path() + "/";
        QFile::copy(ResourceSchemaFile(), file("schema.sql"));
    }
    ~TAppFolder()
    {
        AppPath = m_savedAppPath;
        CurrentLanguageName = m_savedLanguage;
        // A language chosen here gave its fonts and Qt's texts: the language before it gives its own back.
        if (m_languageChosen) LoadLanguageOptions();
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + "/" + name; }
    void write(const QString& name, const QString& text) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // The shipped language file of that name, copied in and chosen, as a user would; the
    // folder's end loads the language before it again.
    bool UseShippedLanguage(const QString& language)
    {
        const QString name = language + ".ini";
        QFile::remove(file(name));
        if (!QFile::copy(QStringLiteral(HORVANE_TEST_DATA "/../../resources/") + name, file(name))) return false;
        CurrentLanguageName = language;
        LoadLanguageOptions();
        m_languageChosen = true;
        return true;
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
    bool m_languageChosen = false;
};

// A component of a window by its name; fails the test when there is none.
template <class T> T* Find(const QObject& owner, const char* name)
{
    T* component = owner.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(component, nullptr) << "no component " << name;
    return component;
}
