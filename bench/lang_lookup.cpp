// Cost of translating a form: the language file is read once, then looked up.
// Prints the time of 217 lookups (one main-window translation) in a language
// file of realistic size.
#include "core/Language.h"
#include "core/SysParam.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AppPath = dir.path() + "/";
    QByteArray text;
    for (int s = 0; s < 40; ++s) {
        text += "[Frm" + QByteArray::number(s) + "]\r\n";
        for (int k = 0; k < 25; ++k)
            text += "Label" + QByteArray::number(k) + ".Caption=" + QString("考勤管理软件的文字 %1").arg(k).toUtf8() + "\r\n";
    }
    QFile f(AppPath + "Chinese.ini");
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    CurrentLanguageName = "Chinese";

    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        int found = 0;
        for (int i = 0; i < 217; ++i)
            found += ReadLangString(QString("Frm%1").arg(i % 40), QString("Label%1.Caption").arg(i % 25), "").isEmpty() ? 0 : 1;
        std::printf("217 lookups in a %lld-byte file: %.1f ms (%d found)\n", (long long)text.size(),
                    t.nsecsElapsed() / 1e6, found);
    }
    return 0;
}
