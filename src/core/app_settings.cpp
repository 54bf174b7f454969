#include "app_settings.h"

#include "preference_store.h"
#include "toolkit_language.h"

#include <algorithm>

namespace {
QString paletteKey() { return QStringLiteral("palette"); }
QString lightKey() { return QStringLiteral("light"); }
QString langKey() { return QStringLiteral("lang"); }
QString cardWidthKey() { return QStringLiteral("card_width"); }
} // namespace

AppSettings::AppSettings(QObject *parent) : QObject(parent) {}

AppSettings *AppSettings::instance()
{
    static AppSettings *settings = new AppSettings;
    return settings;
}

void AppSettings::applyState()
{
    AppColors::apply(m_palette, m_light);
    I18n::setLang(m_lang);
    ToolkitLanguage::apply(m_lang);
}

void AppSettings::load()
{
    try {
        const auto store = PreferenceStore::get();
        m_palette = AppPalettes::fromName(store->getString(paletteKey()).value_or(QString())).value_or(AppPalette::ocean);
        m_light = store->getBool(lightKey()).value_or(false);
        m_lang = AppLangs::parse(store->getString(langKey()).value_or(QString()));
        m_cardWidth = std::clamp(store->getDouble(cardWidthKey()).value_or(kDefaultCardWidth), kMinCardWidth, kMaxCardWidth);
    } catch (...) {
        // Reading stops at the failing value; what was read so far stays, the rest keeps its default.
    }
    applyState();
}

void AppSettings::update(const Change &change)
{
    if (change.palette)
        m_palette = *change.palette;
    if (change.light)
        m_light = *change.light;
    if (change.lang)
        m_lang = *change.lang;
    applyState();
    ++m_revision;
    emit changed();
    try {
        const auto store = PreferenceStore::get();
        // The values current now, not the ones given: overlapping updates end with the latest.
        store->setString(paletteKey(), AppPalettes::name(m_palette));
        store->setBool(lightKey(), m_light);
        store->setString(langKey(), AppLangs::code(m_lang));
    } catch (...) {
        // The values stay in effect for this run.
    }
}

void AppSettings::updateFrom(const QVariantMap &values)
{
    Change change;
    if (const auto it = values.constFind(paletteKey()); it != values.constEnd())
        change.palette = AppPalettes::fromName(it->toString());
    if (const auto it = values.constFind(lightKey()); it != values.constEnd())
        change.light = it->toBool();
    if (const auto it = values.constFind(langKey()); it != values.constEnd()) {
        const QString code = it->toString();
        for (AppLang lang : AppLangs::all()) {
            if (AppLangs::code(lang) == code)
                change.lang = lang;
        }
    }
    update(change);
}

void AppSettings::saveCardWidth(double width)
{
    const bool differs = width != m_cardWidth;
    m_cardWidth = width;
    try {
        PreferenceStore::get()->setDouble(cardWidthKey(), width);
    } catch (...) {
        // Kept for this run.
    }
    if (differs)
        emit cardWidthChanged();
}
