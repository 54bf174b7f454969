#include "i18n.h"

#include "i18n_tables.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace {

// Read by workers too (the export writes its cells off the interface thread).
std::atomic<AppLang> g_lang = AppLang::el;

QHash<QString, QString> parseTable(const char *json)
{
    QHash<QString, QString> table;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray(json)).object();
    table.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        table.insert(it.key(), it.value().toString());
    return table;
}

QString variantText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString();
}

} // namespace

namespace AppLangs {

AppLang parse(const QString &code)
{
    for (AppLang lang : all()) {
        if (code == AppLangs::code(lang))
            return lang;
    }
    return AppLang::el;
}

QString code(AppLang lang) { return lang == AppLang::en ? QStringLiteral("en") : QStringLiteral("el"); }

QString label(AppLang lang)
{
    return lang == AppLang::en ? QStringLiteral("English") : QStringLiteral("Ελληνικά");
}

QList<AppLang> all() { return {AppLang::el, AppLang::en}; }

} // namespace AppLangs

AppLang I18n::lang() { return g_lang; }

void I18n::setLang(AppLang lang)
{
    if (lang == g_lang)
        return;
    g_lang = lang;
    emit notifier()->langChanged();
}

bool I18n::isEnglish() { return g_lang == AppLang::en; }

QString I18n::intlLocale() { return isEnglish() ? QStringLiteral("en") : QStringLiteral("el"); }

QString I18n::tr(const QString &greek)
{
    if (!isEnglish())
        return greek;
    if (const auto it = uiTable().constFind(greek); it != uiTable().constEnd())
        return it.value();
    if (const auto it = categoryTable().constFind(greek); it != categoryTable().constEnd())
        return it.value();
    return greek;
}

QString I18n::fill(QString text, const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i)
        text.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), args.at(i));
    return text;
}

QString I18n::trf(const QString &greek, const QStringList &args) { return fill(tr(greek), args); }

QString I18n::trf(const QString &greek, const QVariantList &args)
{
    QStringList texts;
    texts.reserve(args.size());
    for (const QVariant &value : args)
        texts.append(variantText(value));
    return trf(greek, texts);
}

const QHash<QString, QString> &I18n::uiTable()
{
    static const QHash<QString, QString> table = parseTable(I18nTables::ui);
    return table;
}

const QHash<QString, QString> &I18n::categoryTable()
{
    static const QHash<QString, QString> table = parseTable(I18nTables::categories);
    return table;
}

I18nNotifier *I18n::notifier()
{
    static I18nNotifier *instance = new I18nNotifier;
    return instance;
}
