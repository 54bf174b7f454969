#include "renderer_choice.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace Host {

bool isSoftwareGlRenderer(const QString &glRenderer)
{
    const QString renderer = glRenderer.trimmed().toLower();
    if (renderer.isEmpty())
        return true;
    // Mesa's CPU drivers, the generic Windows one and SwiftShader.
    static const char *const markers[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                          "gdi generic", "microsoft basic render", "swiftshader"};
    for (const char *marker : markers) {
        if (renderer.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

Renderer chooseRenderer(const QString &setting, bool qtChosen, const std::function<QString()> &probeGlRenderer)
{
    const QString value = setting.trimmed().toLower();
    if (value == u"software")
        return Renderer::Software;
    if (value == u"hardware" || qtChosen)
        return Renderer::Default;
    return isSoftwareGlRenderer(probeGlRenderer()) ? Renderer::Software : Renderer::Default;
}

bool hasGpuDevice()
{
#if defined(Q_OS_LINUX)
    // Every GPU driver of the kernel offers a render node; without one OpenGL can only be Mesa's
    // CPU rasteriser, and loading it just to ask would cost what choosing avoids.
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
#else
    return true;
#endif
}

QString probeGlRenderer()
{
    if (!hasGpuDevice())
        return {};
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return renderer;
}

namespace {

bool qtChosen()
{
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

Renderer apply(Renderer renderer)
{
    if (renderer == Renderer::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderer;
}

} // namespace

Renderer applyRendererChoice()
{
    return apply(chooseRenderer(qEnvironmentVariable(rendererVariable), qtChosen(), probeGlRenderer));
}

bool applyRendererChoiceWithoutDriver()
{
    // Without a GPU device the probe answers nothing and loads no driver, so that answer is known
    // now; with one, the driver has to be asked once the application object exists.
    const bool gpu = hasGpuDevice();
    bool needsDriver = false;
    const Renderer renderer = chooseRenderer(qEnvironmentVariable(rendererVariable), qtChosen(), [&] {
        needsDriver = gpu;
        return QString();
    });
    if (needsDriver)
        return false;
    apply(renderer);
    return true;
}

} // namespace Host
