#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <initializer_list>

/** The interface languages, in the order the language selector shows them. */
enum class AppLang { el, en };

namespace AppLangs {
/** The language whose code equals code exactly; anything else (null, "EN", "fr") is Greek. */
[[nodiscard]] AppLang parse(const QString &code);
/** The code stored in the "lang" preference: "el" or "en". */
[[nodiscard]] QString code(AppLang lang);
/** The language's name in itself; never translated. */
[[nodiscard]] QString label(AppLang lang);
[[nodiscard]] QList<AppLang> all();
} // namespace AppLangs

/** Tells listeners that the interface language changed. */
class I18nNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void langChanged();
};

/**
 * Run-time translation of the Greek source texts: two constant tables (interface texts, then
 * category names), looked up by exact text only while the language is English.
 */
class I18n
{
public:
    [[nodiscard]] static AppLang lang();
    static void setLang(AppLang lang);
    [[nodiscard]] static bool isEnglish();
    /** "en" or "el": the locale for formatting dates and numbers shown to the user. */
    [[nodiscard]] static QString intlLocale();

    /** The text in the chosen language; texts without a row come back unchanged. */
    [[nodiscard]] static QString tr(const QString &greek);
    /** tr() of the template, then "{i}" replaced by args[i] for i = 0, 1, ... over the text built so far. */
    [[nodiscard]] static QString trf(const QString &greek, const QStringList &args);
    /** trf(text, {a, b}) with texts only; without it such a call would be ambiguous. */
    [[nodiscard]] static QString trf(const QString &greek, std::initializer_list<QString> args)
    {
        return trf(greek, QStringList(args));
    }
    /** As above; a null value becomes the empty text, any other value its default text form. */
    [[nodiscard]] static QString trf(const QString &greek, const QVariantList &args);

    /** Fills "{i}" placeholders without translating; the second half of trf(). */
    [[nodiscard]] static QString fill(QString text, const QStringList &args);

    [[nodiscard]] static const QHash<QString, QString> &uiTable();
    [[nodiscard]] static const QHash<QString, QString> &categoryTable();

    /** Emits langChanged() after every change of language. */
    [[nodiscard]] static I18nNotifier *notifier();
};
