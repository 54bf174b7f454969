#pragma once

#include <QString>

#include <functional>

namespace Host {

/** The scene graph the window renders with. */
enum class Renderer {
    Default,  ///< Qt's own choice (the GPU through OpenGL on Linux)
    Software, ///< Qt's software scene graph, drawn by the CPU with QPainter
};

/** The variable that overrides the choice: "software", "hardware" or "auto" (the default). */
inline constexpr const char *rendererVariable = "BRONTAVELA_RENDERER";

/**
 * Whether an OpenGL renderer string (GL_RENDERER) names a driver that rasterises on the CPU
 * (llvmpipe, softpipe, swrast and the like). An empty string means no OpenGL context could be
 * made at all, which counts as software too.
 */
[[nodiscard]] bool isSoftwareGlRenderer(const QString &glRenderer);

/**
 * The renderer for the main window. `setting` is the override variable's value; `qtChosen` says
 * that Qt's own variables (QT_QUICK_BACKEND, QSG_RHI_BACKEND) already name a backend, which is
 * then left to Qt. Otherwise `probeGlRenderer` is asked for the driver's renderer string, and
 * only when the answer matters.
 */
[[nodiscard]] Renderer chooseRenderer(const QString &setting, bool qtChosen,
                                      const std::function<QString()> &probeGlRenderer);

/** Whether the machine has a GPU device to render with (on Linux: a DRM render node). */
[[nodiscard]] bool hasGpuDevice();

/**
 * GL_RENDERER of a throw-away OpenGL context; empty when there is no GPU device (then no driver
 * is loaded at all) or no context can be made. Needs the application object.
 */
[[nodiscard]] QString probeGlRenderer();

/**
 * Chooses from the environment and the driver and applies it to Qt Quick; call after the
 * application object exists and before the first window. Answers the choice.
 */
Renderer applyRendererChoice();

/**
 * The same choice, made before the application object exists when no driver has to be asked (the
 * override, Qt's own variables, or no GPU device), so that what is set up before the application
 * object knows it. Answers false when only the driver can tell; applyRendererChoice() decides then.
 */
bool applyRendererChoiceWithoutDriver();

} // namespace Host
