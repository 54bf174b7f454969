// The start-up renderer choice: which OpenGL drivers count as software, how the override and Qt's
// own variables take precedence over the driver probe, and what is settled before the application
// object exists (what is set up then must already know whether OpenGL will draw).
#include "renderer_choice.h"

#include <QQuickWindow>
#include <QtTest>

Q_DECLARE_METATYPE(Host::Renderer)

class RendererChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void softwareDrivers_data();
    void softwareDrivers();
    void choice_data();
    void choice();
    void choiceWithoutDriver_data();
    void choiceWithoutDriver();
};

void RendererChoiceTest::softwareDrivers_data()
{
    QTest::addColumn<QString>("glRenderer");
    QTest::addColumn<bool>("software");

    QTest::newRow("Mesa llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    QTest::newRow("Mesa softpipe") << "softpipe" << true;
    QTest::newRow("Mesa swrast") << "Mesa X11 swrast" << true;
    QTest::newRow("Mesa software rasterizer") << "Software Rasterizer" << true;
    QTest::newRow("Windows generic") << "GDI Generic" << true;
    QTest::newRow("Windows basic render") << "Microsoft Basic Render Driver" << true;
    QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
    QTest::newRow("no context at all") << "" << true;
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
    QTest::newRow("AMD") << "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)" << false;
    QTest::newRow("NVIDIA") << "NVIDIA GeForce RTX 3060/PCIe/SSE2" << false;
    QTest::newRow("virtual GPU") << "virgl (Intel(R) UHD Graphics)" << false;
}

void RendererChoiceTest::softwareDrivers()
{
    QFETCH(QString, glRenderer);
    QFETCH(bool, software);
    QCOMPARE(Host::isSoftwareGlRenderer(glRenderer), software);
}

void RendererChoiceTest::choice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("qtChosen");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Host::Renderer>("expected");
    QTest::addColumn<bool>("probed");

    const QString cpu = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const QString gpu = QStringLiteral("NVIDIA GeForce RTX 3060/PCIe/SSE2");
    QTest::newRow("auto, CPU driver") << "" << false << cpu << Host::Renderer::Software << true;
    QTest::newRow("auto, GPU driver") << "auto" << false << gpu << Host::Renderer::Default << true;
    QTest::newRow("auto, no OpenGL") << "" << false << "" << Host::Renderer::Software << true;
    QTest::newRow("forced software on a GPU") << "software" << false << gpu << Host::Renderer::Software << false;
    QTest::newRow("forced hardware on a CPU driver") << " Hardware " << false << cpu << Host::Renderer::Default << false;
    QTest::newRow("Qt's own variable wins") << "" << true << cpu << Host::Renderer::Default << false;
    QTest::newRow("override wins over Qt's variable") << "software" << true << gpu << Host::Renderer::Software << false;
    QTest::newRow("unknown value means auto") << "fast" << false << cpu << Host::Renderer::Software << true;
}

void RendererChoiceTest::choice()
{
    QFETCH(QString, setting);
    QFETCH(bool, qtChosen);
    QFETCH(QString, driver);
    QFETCH(Host::Renderer, expected);
    QFETCH(bool, probed);
    bool asked = false;
    const Host::Renderer renderer = Host::chooseRenderer(setting, qtChosen, [&] {
        asked = true;
        return driver;
    });
    QCOMPARE(renderer, expected);
    QCOMPARE(asked, probed);
}

void RendererChoiceTest::choiceWithoutDriver_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("qtBackend");
    QTest::addColumn<bool>("decided");
    QTest::addColumn<bool>("software");

    // Only the driver can tell "auto" on a machine with a GPU device; without one the answer is known.
    const bool gpu = Host::hasGpuDevice();
    QTest::newRow("forced software") << "software" << "" << true << true;
    QTest::newRow("forced hardware") << "hardware" << "" << true << false;
    QTest::newRow("Qt's own variable") << "" << "rhi" << true << false;
    QTest::newRow("auto") << "auto" << "" << !gpu << !gpu;
}

void RendererChoiceTest::choiceWithoutDriver()
{
    QFETCH(QString, setting);
    QFETCH(QString, qtBackend);
    QFETCH(bool, decided);
    QFETCH(bool, software);
    qputenv(Host::rendererVariable, setting.toUtf8());
    if (qtBackend.isEmpty())
        qunsetenv("QT_QUICK_BACKEND");
    else
        qputenv("QT_QUICK_BACKEND", qtBackend.toUtf8());
    qunsetenv("QSG_RHI_BACKEND");
    QQuickWindow::setSceneGraphBackend(QString());

    QCOMPARE(Host::applyRendererChoiceWithoutDriver(), decided);
    QCOMPARE(QQuickWindow::sceneGraphBackend() == u"software", software);
}

QTEST_GUILESS_MAIN(RendererChoiceTest)
#include "tst_renderer_choice.moc"
