#include "import_warm_up.h"

#include <QLibrary>
#include <QLibraryInfo>
#include <QString>

#include <future>

namespace ImportWarmUp {

#if defined(Q_OS_LINUX)
namespace {
// Waited for at the latest when the library is unloaded.
std::future<void> &loading()
{
    static std::future<void> pending;
    return pending;
}

// In the order the root scene meets them.
constexpr const char *kPlugins[] = {
    "QtQml/WorkerScript/libworkerscriptplugin.so",
    "QtQuick/Controls/libqtquickcontrols2plugin.so",
    "QtQuick/Controls/Material/libqtquickcontrols2materialstyleplugin.so",
    "QtQuick/Controls/Basic/libqtquickcontrols2basicstyleplugin.so",
    "QtQuick/Templates/libqtquicktemplates2plugin.so",
    "QtQuick/Layouts/libqquicklayoutsplugin.so",
    "QtQuick/Controls/Material/impl/libqtquickcontrols2materialstyleimplplugin.so",
};
} // namespace

void start()
{
    if (loading().valid())
        return;
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    loading() = std::async(std::launch::async, [imports] {
        for (const char *plugin : kPlugins) {
            // The engine loads the same files later and finds them mapped; a missing one is
            // the engine's to report.
            QLibrary library(imports + u'/' + QLatin1String(plugin));
            library.setLoadHints(QLibrary::PreventUnloadHint);
            library.load();
        }
    });
}
#else
void start() {}
#endif

} // namespace ImportWarmUp
