// The list view of the map page scrolled through 3,000 rows (the map query's limit), frame by frame
// in an offscreen window: for each frame the list moves by one step and the window draws it. Reports
// the GUI-thread time per frame (moving the list, recycling delegates, polishing, and the frame
// itself with the basic render loop), median, p95 and max.
#include "browse_page_model.h"
#include "widgets_setup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

QList<Business> businesses(int n)
{
    QList<Business> list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        Business b;
        b.id = QStringLiteral("b%1").arg(i);
        b.name = QStringLiteral("Επιχείρηση %1").arg((i * 7919) % n, 4, 10, QLatin1Char('0'));
        b.lat = 37.9 + (i % 100) * 0.001;
        b.lng = 23.7 + (i / 100) * 0.001;
        if (i % 3 != 0)
            b.phone = QStringLiteral("210%1").arg(1000000 + i);
        b.status = LeadStatus(i % 3);
        if (i % 5 == 0)
            b.callbackDate = DateTime::localDate(QDate::currentDate().addDays(i % 9));
        list.append(b);
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    WidgetsSetup::selectStyle();

    BusinessListModel model;
    model.setBusinesses(businesses(3000), nullptr);

    QQuickView view;
    WidgetsSetup::prepareEngine(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Brontavela/Browse/BusinessList.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.resize(1100, 760);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    QQuickItem *list = nullptr;
    for (QQuickItem *item : view.rootObject()->findChildren<QQuickItem *>())
        if (item->objectName() == QLatin1String("listView"))
            list = item;
    if (!list)
        return 1;

    bool swapped = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { swapped = true; });
    const double end = 3000 * 64.0 - list->height();
    std::vector<double> ms;
    for (int pass = 0; pass < 2; ++pass) {
        for (double y = 0; y < end; y += 40) { // 40 px a frame: a quick flick's speed
            swapped = false;
            const auto start = std::chrono::steady_clock::now();
            list->setProperty("contentY", y);
            view.requestUpdate();
            while (!swapped)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (pass == 1)
                ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        list->setProperty("contentY", 0);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("business list, 3000 rows, %zu frames: median %.2f ms  p95 %.2f ms  max %.2f ms per frame\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return 0;
}
