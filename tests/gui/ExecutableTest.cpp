// The zub6 executable's choice of front, and the one-shot subcommands that stand in for the Keys page's
// buttons on machines without a display: they must store exactly what the window's buttons store.
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QJsonArray>
#include <QTcpServer>

#include "WindowModule.h"
#include "core/ComponentNames.h"
#include "pos/PosClient.h"
#include "store/FactoryDefaults.h"
#include "store/IniFile.h"
#include "support/HttpClient.h"

namespace zub6::gui {

// Runs the built executable as a child and also drives the window in this process through
// WindowModule, then compares what each stored.
class ExecutableTest : public QObject {
    Q_OBJECT

private slots:
    void choosesTheWindowWhenADisplayIsAvailable_data();
    void choosesTheWindowWhenADisplayIsAvailable();
    void subcommandsStoreWhatTheWindowStores();
    void windowEndsWithCode1WhenAFileCannotBeCreated();
    void windowFrontServesTheControlPlane();
};

namespace {

// exitCode stays -1 unless the child ended normally. output holds standard output and error
// merged.
struct Run {
    int exitCode = -1;
    QString output;
};

// Runs zub6 in the directory with the arguments; a module that keeps running is stopped once the line
// that says how it runs has appeared.
Run RunModule(const QString& directory, const QStringList& args, const QProcessEnvironment& env,
              const QString& waitFor = {}) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ZUB6_EXECUTABLE, args);
    Run run;
    if (!waitFor.isEmpty()) {
        QElapsedTimer waited;
        waited.start();
        // Loops until the expected line shows, the child exits, or 20 s pass. The child then gets
        // SIGTERM even if the line never came, so it never outlives the call.
        while (!run.output.contains(waitFor) && process.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
            process.waitForReadyRead(200);
            run.output += QString::fromLocal8Bit(process.readAll());
        }
        process.terminate();
    }
    // Without waitFor this only waits up to 20 s for the child to end by itself, which suits
    // one-shot subcommands and start-up failures.
    process.waitForFinished(20000);
    run.output += QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing all three leaves the child with no display. Callers that want one add
    // QT_QPA_PLATFORM=offscreen back.
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(variable);
    return env;
}

QString Ini(const std::string& file, const char* section, const char* key) {
    return QString::fromStdString(ReadIniValue(file, section, key));
}

QByteArray FileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened reads as <missing>, so the failure shows by name in a QCOMPARE
    // message.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void SaveThroughTheDialog(WindowModule& m, const char* button, const QString& name) {
    // Queued before the click. The click opens a modal QFileDialog whose own event loop runs this,
    // typing the name into its fileNameEdit line edit and pressing Return.
    QTimer::singleShot(0, [name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // With no modal file dialog active, the timer does nothing.
        if (!dialog) return;
        QTest::keyClicks(dialog->findChild<QLineEdit*>("fileNameEdit"), name);
        QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    QTest::mouseClick(m.Find<QPushButton>(button), Qt::LeftButton);
}

}  // namespace

void ExecutableTest::choosesTheWindowWhenADisplayIsAvailable_data() {
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM, empty for none (and no X11 or Wayland display)
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("says");
    // Each row pairs a platform and flags with the line the executable must print about its front.
    QTest::newRow("display") << "offscreen" << QStringList() << "zub6: running with the window in";
    QTest::newRow("display, --headless") << "offscreen" << QStringList{"--headless"}
                                         << "zub6: running without a window in";
    // An empty platform leaves the child with no display at all, so it must run without the window
    // and say so.
    QTest::newRow("no display") << "" << QStringList() << "zub6: no display";
}

void ExecutableTest::choosesTheWindowWhenADisplayIsAvailable() {
    QFETCH(QString, platform);
    QFETCH(QStringList, flags);
    QFETCH(QString, says);
    test::TempDir dir;
    QProcessEnvironment env = WithoutDisplay();
    if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
    // Listening on a port the system picks; either front reports the link once started.
    const Run run = RunModule(QString::fromStdString(dir.path().string()),
                              flags + QStringList{"--protocol", "tcp", "--tcp-port", "0"}, env, "Link: TSM500");
    // The front line and the link line must both appear in the merged output before SIGTERM was
    // sent.
    QVERIFY2(run.output.contains(says), qPrintable(run.output));
    QVERIFY2(run.output.contains("Link: TSM500 on TCP"), qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);  // stopped cleanly by SIGTERM
}

void ExecutableTest::windowFrontServesTheControlPlane() {
    // The same probe as FreeTcpPort. It gives two ports the system chose and released, one for POS
    // traffic and one for the HTTP control plane.
    const auto freePort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    };
    const std::uint16_t posPort = freePort(), httpPort = freePort();
    test::TempDir dir;
    QProcessEnvironment env = WithoutDisplay();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ZUB6_EXECUTABLE, {"--accept-conditions", "--protocol", "tcp", "--tcp-port", QString::number(posPort),
                                    "--listen-address", "127.0.0.1", "--control-port", QString::number(httpPort)});
    QString output;
    QElapsedTimer waited;
    waited.start();
    // Reads until the link is reported, the child exits, or 20 s pass. The offscreen platform lets
    // the window front start without a screen.
    while (!output.contains("Link: TSM500") && process.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
        process.waitForReadyRead(200);
        output += QString::fromLocal8Bit(process.readAll());
    }
    QVERIFY2(output.contains("running with the window") && output.contains("Control: http://127.0.0.1:"),
             qPrintable(output));

    control::test::HttpClient http(httpPort);
    // The control plane answers on its own port while the window front runs, and /health reports
    // ready.
    QCOMPARE(http.Get("/health").json.value("ready").toBool(), true);
    std::string error;
    auto pos = pos::PosClient::ConnectTcp("127.0.0.1", posPort, 10000, error);
    QVERIFY2(pos, error.c_str());
    QCOMPARE(QString::fromStdString(pos->Transact("GL?RS", 10000).reply.text), QString("GL!RS00"));
    const auto entries = http.Get("/journal").json.value("entries").toArray();
    // Exactly one entry, since the single reset is the only command sent since start.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].toObject().value("reply").toString(), QString("GL!RS00"));

    process.terminate();
    // SIGTERM ends the window front too, with exit code 0.
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
}

void ExecutableTest::subcommandsStoreWhatTheWindowStores() {
    // The window: both deterministic generations, each saved right after, then sanitise.
    WindowModule m(PrepareTcp);
    m.Show();
    m.Find<QAction>("ViewKeysTab")->trigger();
    QTest::mouseClick(m.Find<QPushButton>(component::GenerateDetECDSAKeyPair), Qt::LeftButton);
    SaveThroughTheDialog(m, component::SaveECDSAKeys, "ecdsa.txt");
    QTest::mouseClick(m.Find<QPushButton>(component::GenerateDetECDHKeyPair), Qt::LeftButton);
    SaveThroughTheDialog(m, component::SaveECDHKeys, "ecdh.txt");
    QTest::mouseClick(m.Find<QPushButton>(component::DeleteVKS), Qt::LeftButton);

    // The subcommands, in a directory of their own.
    test::TempDir dir;
    const QString there = QString::fromStdString(dir.path().string());
    const QProcessEnvironment env = WithoutDisplay();
    // The second generate names the directory with --dir, while the others rely on the working
    // directory, so both ways must reach the same files.
    for (const QStringList& args :
         {QStringList{"generate", "ecdsa", "--save", "ecdsa.txt"},
          QStringList{"generate", "ecdh", "--dir", there, "--save", "ecdh.txt"}, QStringList{"sanitise"}}) {
        // No waitFor is given, so each subcommand must end by itself with code 0 within 20 s.
        const Run run = RunModule(there, args, env);
        QVERIFY2(run.exitCode == 0, qPrintable(args.join(' ') + ": " + run.output));
    }
    // The paths of the module's settings files inside that directory, to set against the window's
    // own.
    const SettingsPaths paths = SettingsPaths::InDirectory(dir.path().string());

    for (const char* file : {"ecdsa.txt", "ecdh.txt"}) {
        // Because generation is deterministic, both runs must write byte-identical key files.
        QCOMPARE(FileBytes(dir.File(file)), FileBytes(m.dir.File(file)));
    }
    const std::pair<const char*, const char*> identityValues[] = {{"HSM_ECDSA", component::HSM_ECDSA_PUBKEY},
                                                                  {"HSM_ECDSA", "HSM_ECDSA_PUBKEY_MAN"},
                                                                  {"HSM_ECDSA", "HSM_ECDSA_PKID"},
                                                                  {"HSM_ECDH", component::HSM_ECDH_PUBKEY},
                                                                  {"HSM_ECDH", "HSM_ECDH_PUBKEY_SM"},
                                                                  {"HSM_ECDH", "HSM_ECDH_ID_SM"}};
    // Public keys and identifiers in the deterministic settings file must match key for key.
    for (const auto& [section, key] : identityValues) {
        QCOMPARE(Ini(paths.deterministic, section, key), Ini(m.ctx.paths.deterministic, section, key));
    }
    // The registers file is compared byte for byte after sanitise has run on both sides.
    QCOMPARE(FileBytes(paths.registers), FileBytes(m.ctx.paths.registers));
    for (const char* key : {"KEKSLOTID", "KEKSLOTSTATE"}) {
        QCOMPARE(Ini(paths.config, "KEKSLOT", key), Ini(m.ctx.paths.config, "KEKSLOT", key));
    }
    // Besides matching the window, sanitise must leave the KEK slot state at NONE.
    QCOMPARE(Ini(paths.config, "KEKSLOT", "KEKSLOTSTATE"), "NONE");
}

void ExecutableTest::windowEndsWithCode1WhenAFileCannotBeCreated() {
    // Nobody, root included, can create files in /proc. On a platform without a screen nobody could
    // close the message box, so the module says why on standard error and ends.
    QProcessEnvironment env = WithoutDisplay();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // No waitFor is given, since the child must end on its own with code 1.
    const Run run = RunModule("/", {"--dir", "/proc"}, env);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains("zub6: running with the window in /proc"), qPrintable(run.output));
    QVERIFY2(run.output.contains("Could Not Create ZUB6 INI File - Call Your Administrator!"), qPrintable(run.output));
}

}  // namespace zub6::gui

int main(int argc, char** argv) {
    // An offscreen platform by default lets these tests run on machines without a display. A value
    // that is already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication is needed because the window's widgets are built in this process.
    QApplication app(argc, argv);
    zub6::gui::ExecutableTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ExecutableTest.moc"
