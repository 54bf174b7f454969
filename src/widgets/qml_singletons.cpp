#include "qml_singletons.h"

#include "category_icons.h"
#include "lead_status.h"
#include "widgets_setup.h"

#include <QFontDatabase>

I18nBackend::I18nBackend(QObject *parent) : QObject(parent)
{
    connect(I18n::notifier(), &I18nNotifier::langChanged, this, &I18nBackend::langChanged);
}

QVariantList I18nBackend::languages() const
{
    QVariantList list;
    for (AppLang lang : AppLangs::all())
        list.append(QVariantMap{{QStringLiteral("code"), AppLangs::code(lang)}, {QStringLiteral("label"), AppLangs::label(lang)}});
    return list;
}

AppColorsBridge::AppColorsBridge(QObject *parent) : QObject(parent)
{
    connect(AppColors::notifier(), &AppColorsNotifier::changed, this, &AppColorsBridge::changed);
}

QColor AppColorsBridge::newBusiness() const { return QColor::fromRgba(kNewBusinessColor); }

QColor AppColorsBridge::swatch(const QString &palette) const
{
    return AppColors::swatch(AppPalettes::fromName(palette).value_or(AppPalette::ocean));
}

QVariantList AppColorsBridge::palettes() const
{
    QVariantList list;
    for (AppPalette palette : AppPalettes::all()) {
        list.append(QVariantMap{{QStringLiteral("name"), AppPalettes::name(palette)},
                                {QStringLiteral("label"), AppPalettes::label(palette)},
                                {QStringLiteral("swatch"), AppColors::swatch(palette)}});
    }
    return list;
}

ThemeBridge::ThemeBridge(QObject *parent) : QObject(parent)
{
    WidgetsSetup::installFonts();
    connect(AppColors::notifier(), &AppColorsNotifier::changed, this, &ThemeBridge::changed);
}

QString ThemeBridge::fontFamily() const { return WidgetsSetup::fontFamily(); }

QString ThemeBridge::iconFontFamily() const { return QString::fromLatin1(kIconFontFamily); }

QStringList StatusesBridge::leadStatusKeys() const
{
    QStringList keys;
    for (LeadStatus status : LeadStatuses::all())
        keys << LeadStatuses::key(status);
    return keys;
}

QString StatusesBridge::leadStatusKey(const QString &key) const { return LeadStatuses::key(LeadStatuses::parse(key)); }

QString StatusesBridge::leadStatusLabel(const QString &key) const { return LeadStatuses::labelText(LeadStatuses::parse(key)); }

QColor StatusesBridge::leadStatusColor(const QString &key) const { return LeadStatuses::color(LeadStatuses::parse(key)); }

QString StatusesBridge::leadStatusGlyph(const QString &key) const { return LeadStatuses::icon(LeadStatuses::parse(key)).glyph(); }

QStringList StatusesBridge::webStatusKeys() const
{
    QStringList keys;
    for (WebStatus status : WebStatuses::all())
        keys << WebStatuses::key(status);
    return keys;
}

QString StatusesBridge::webStatusLabel(const QString &key) const { return WebStatuses::labelText(WebStatuses::parse(key)); }

QString StatusesBridge::categoryGlyph(const QString &categoryName, const QString &sectionName) const
{
    return categoryIcon(categoryName, sectionName).glyph();
}
