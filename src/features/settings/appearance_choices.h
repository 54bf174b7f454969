#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

/** What the appearance card offers: the languages and the palettes with their dark-variant accents. */
class AppearanceChoices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    /** {code, label} per language, in order. */
    Q_INVOKABLE static QVariantList languages();
    /** {name, label (Greek, for I18n.tr), first, second} per palette, in order. */
    Q_INVOKABLE static QVariantList palettes();
};
