// Shows the popup notifier and tries the voice, for a look under Xvfb:
//   xvfb-run -a -s "-screen 0 1366x768x24" popup-demo <folder for screenshots>
// Screenshots of the whole X screen are taken with ImageMagick's import.
#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString Folder;

void Shot(const QString& name)
{
    QApplication::processEvents();
    const QString file = QDir(Folder).filePath(name + ".png");
    QProcess::execute("import", {"-window", "root", file});
    for (TfrmPopUp* form : PopUp->LivePopups()) {
        const QRect g = form->geometry();
        std::printf("%s: popup at %d,%d size %dx%d\n", qPrintable(name), g.x(), g.y(), g.width(), g.height());
    }
    std::printf("%s: %lld popups, count %d -> %s\n", qPrintable(name), (long long)PopUp->LivePopups().size(),
                PopUp->PopupCount(), qPrintable(file));
    std::fflush(stdout);
}

QImage Photo(QColor colour)
{
    QImage photo(80, 100, QImage::Format_RGB32);
    photo.fill(colour);
    QPainter p(&photo);
    p.setBrush(QColor(250, 220, 190));
    p.drawEllipse(20, 12, 40, 44);
    p.drawRoundedRect(10, 60, 60, 50, 12, 12);
    return photo;
}

void Record(const QString& id, const QString& name, const QString& dept, QColor photo)
{
    // As the record store fills it for a real-time record.
    PopUp->TextAlignment = taLeftJustify;
    PopUp->Title = QString();
    PopUp->Text = "编号：" + id + "\r\n姓名：" + name + "\r\n部门：" + dept + "\r\n职务：职员";
    PopUp->Width = 250;
    PopUp->Height = 150;
    PopUp->IconBitmap = photo.isValid() ? Photo(photo) : QImage();
    PopUp->ShowPopUp();
    SpeakText.Set(dept + " " + name);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    PopUp = new TPopUp;
    StartVoiceThread();

    QWidget desk;   // something behind the popups
    desk.setWindowFlags(Qt::FramelessWindowHint);
    desk.setStyleSheet("background: #3b6e8f;");
    desk.setGeometry(0, 0, 1366, 768);
    desk.show();

    // Each step runs its delay after the previous one ended (a screenshot stops
    // the event loop for a while, and the popups' timers with it).
    struct Step { int delayMs; std::function<void()> run; };
    const QList<Step> steps = {
        {300, [] { Record("1001", "张三", "办公室", QColor(90, 140, 200)); }},
        {80, [] { Shot("1-slide-in"); }},
        {400, [] { Shot("2-shown"); }},
        {800, [] {
             // Three ticks into the slide out.
             TfrmPopUp* form = PopUp->LivePopups().value(0);
             if (!form)
                 return;
             auto ticks = std::make_shared<int>(0);
             QObject::connect(form->tmrScrollDown, &QTimer::timeout, form, [ticks] {
                 if (++*ticks == 3)
                     Shot("3-slide-out");
             });
         }},
        {1500, [] { Shot("4-gone"); }},
        {0, [] { Record("1002", "李四", "财务部", QColor(200, 120, 90)); }},
        {300, [] { Record("1003", "王五", "生产一车间", QColor()); }},
        {300, [] { Record("1004", "赵六六", "研发中心软件开发部", QColor(120, 180, 100)); }},
        {350, [] { Shot("5-cascade-of-three"); }},
        {2500, [] { Shot("6-all-gone"); }},
        {0, [] { Record("1005", "钱七", "办公室", QColor(90, 140, 200)); }},
        {400, [] { Shot("7-corner-again"); }},
        {0, [] {
             std::printf("voice thread %s\n", VoiceThread && VoiceThread->Finished() ? "ended (no voice)" : "running");
             QApplication::quit();
         }},
    };
    std::function<void(int)> runFrom = [&](int i) {
        if (i >= steps.size())
            return;
        QTimer::singleShot(steps[i].delayMs, [&, i] {
            steps[i].run();
            runFrom(i + 1);
        });
    };
    runFrom(0);
    const int rc = app.exec();
    delete PopUp;
    PopUp = nullptr;
    StopVoiceThread();
    return rc;
}
