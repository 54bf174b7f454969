#pragma once

#include "app_settings.h"
#include "widgets_setup.h"

#include <QQuickView>
#include <QTest>
#include <QUrl>

/**
 * Shows one QML scene of the shared components in the view, with the stored settings (loaded from
 * the preference store in use) and the program's style. Empty when shown, else what went wrong.
 */
inline QString showWidgetScene(QQuickView &view, const QString &file)
{
    AppSettings::instance()->load();
    WidgetsSetup::selectStyle();
    WidgetsSetup::prepareEngine(view.engine());
    view.setSource(QUrl::fromLocalFile(file));
    if (view.status() != QQuickView::Ready)
        return view.errors().isEmpty() ? QStringLiteral("the scene did not load") : view.errors().first().toString();
    view.show();
    return QTest::qWaitForWindowExposed(&view) ? QString() : QStringLiteral("the window was never exposed");
}
