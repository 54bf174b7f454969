#pragma once

#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QString>
#include <QTest>

/**
 * Saves what the window shows as <name>.png in the folder BRONTAVELA_TEST_OUTPUT names, after the
 * popups' opening transitions and a fresh frame; nothing without that folder.
 */
inline void grabToOutput(QQuickWindow &window, const QString &name)
{
    const QString output = qEnvironmentVariable("BRONTAVELA_TEST_OUTPUT");
    if (output.isEmpty())
        return;
    QDir().mkpath(output);
    QTest::qWait(350);
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.update();
    frame.wait(1000);
    window.grabWindow().save(output + u'/' + name + QStringLiteral(".png"));
}
