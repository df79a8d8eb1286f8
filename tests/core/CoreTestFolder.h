/*
 * Gives each test an empty temporary folder as AppPath and clears the settings and language
 * globals that the code under test reads, so values loaded by one test cannot carry into the next.
 * writeFile and readFile resolve names against AppPath, so they follow it when a test points it
 * elsewhere.
 */
#pragma once
// A fresh program folder for each test, with the settings globals reset.
#include "core/Language.h"
#include "core/SysParam.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CoreFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash is needed because every path is built as AppPath plus a bare file
        // name.
        AppPath = m_dir.path() + "/";
        SysParam = {};
        AdminPwd.clear();
        DelayTime = 0;
        DBConnStr.clear();
        FontSet = {};
        MsgCaption1.clear();
        MsgCaption2.clear();
        CurrentLanguageName.clear();
    }
    void TearDown() override { AppPath.clear(); }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(AppPath + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString& name)
    {
        QFile f(AppPath + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};
