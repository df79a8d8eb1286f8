#pragma once
// Shared by the USB tool's tests: a program folder with a database made by the main
// program's schema and upgrade, the tool's data module on it, stick folders, and a
// page sink that keeps the memo lines.
#include "core/TemplateOwnerTable.h"
#include "terminal/formats/TemplateFolder.h"
#include <algorithm>
#include "usbtool/FilePicker.h"
#include "usbtool/PageSink.h"
#include "usbtool/StickFiles.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "fakes/TestClock.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/BigEndian.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>

inline QString UsbSchemaFile() { return QStringLiteral(HORVANE_TEST_DATA "/../../resources/schema.sql"); }
inline QString UsbResourceFile(const QString& name) { return QStringLiteral(HORVANE_TEST_DATA "/../../resources/") + name; }

// AppPath is a fresh folder holding Att2003.db as the main program leaves it.
class TUsbFolder {
public:
    TUsbFolder() : savedAppPath_(AppPath), savedLanguage_(usbtool::FLanguage)
    {
        AppPath = dir_.path() + "/";
        QDir().mkpath(AppPath + "Template");
        ::TDM maker;
        maker.SchemaFile = UsbSchemaFile();
        QString error;
        EXPECT_TRUE(maker.Open(ConnStr(), &error)) << error.toStdString();
        EXPECT_TRUE(UpgradeDatabase(maker).isEmpty());
        maker.Close();
    }
    ~TUsbFolder()
    {
        AppPath = savedAppPath_;
        usbtool::FLanguage = savedLanguage_;
    }
    QString ConnStr(const QString& extra = {}) const
    {
        return "Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db" + extra;
    }
    QString Path(const QString& name) const { return AppPath + name; }
    // A stick folder named by a serial, as a terminal writes it.
    QString StickFolder(const QString& name) const
    {
        QDir().mkpath(AppPath + "stick/" + name);
        return AppPath + "stick/" + name + "/";
    }

private:
    QTemporaryDir dir_;
    QString savedAppPath_;
    int savedLanguage_;
};

// The tool's data module opened on the folder's database.
struct TUsbDatabase : TUsbFolder {
    usbtool::TDM dm;
    explicit TUsbDatabase(const QString& extra = {})
    {
        dm.Connection.BusyTimeoutMs = 50;
        QString error;
        EXPECT_TRUE(dm.Open(ConnStr(extra), &error)) << error.toStdString();
    }
    void Exec(const QString& sql)
    {
        QSqlQuery q(dm.ADOConnection1);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant Scalar(const QString& sql)
    {
        QSqlQuery q(dm.ADOConnection1);
        if (!q.exec(sql) || !q.next()) return {};
        return q.value(0);
    }
    QStringList Rows(const QString& sql)
    {
        QStringList rows;
        QSqlQuery q(dm.ADOConnection1);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i) fields << q.value(i).toString();
            rows << fields.join('|');
        }
        return rows;
    }
};

// A person's template (finger 1-10) taken the way the programs take them: bound to the
// person in the database.
inline bool WritePersonTemplate(usbtool::TDM& dm, const QString& userid, int finger, const QByteArray& templates)
{
    TFingerTemplate data{};
    std::copy_n(templates.constData(), std::min<qsizetype>(templates.size(), FingerTemplatesSize), data.begin());
    return TTemplateFolder(AppPath, TemplateOwnersOf(dm.ADOConnection1)).Write(userid, finger, data);
}

struct TLinesSink : usbtool::TPageSink {
    QStringList lines;
    int position = 0, maximum = 0;
    void Log(const QString& line) override { lines << line; }
    void SetProgress(int p, int m) override { position = p; maximum = m; }
};

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One attendance record: id, DeviceSeconds, flags, status, work code.
inline QByteArray AttBytes(quint64 id, quint32 seconds, quint8 flags, quint8 status, quint32 work = 0)
{
    QByteArray b(14, '\0');
    auto* p = reinterpret_cast<quint8*>(b.data());
    WriteBigEndian(p, id, 5);
    WriteBigEndian(p + 5, seconds, 4);
    p[9] = flags;
    p[10] = status;
    WriteBigEndian(p + 11, work, 3);
    return b;
}

// Answers the pickers from a script.
struct TScriptedPicker : usbtool::IFilePicker {
    std::deque<QString> files, folders;
    TScriptedPicker() { usbtool::setFilePicker(this); }
    ~TScriptedPicker() override { usbtool::setFilePicker(nullptr); }
    QString OpenFile(QWidget*, const QString&) override
    {
        if (files.empty()) return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
    QString SelectDirectory(QWidget*, const QString&) override
    {
        if (folders.empty()) return {};
        QString f = folders.front();
        folders.pop_front();
        return f;
    }
};

struct TBoxRecorder {
    struct Box { QString text, caption; unsigned flags; };
    std::vector<Box> boxes;
    TBoxRecorder()
    {
        SetMessageBoxHook([this](const QString& t, const QString& c, unsigned f) {
            boxes.push_back({t, c, f});
            return int(IDOK);
        });
    }
    ~TBoxRecorder() { SetMessageBoxHook({}); }
};
