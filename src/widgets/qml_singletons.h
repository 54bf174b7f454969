#pragma once

#include "app_settings.h"
#include "format.h"
#include "i18n.h"
#include "text_fold.h"
#include "theme.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

/** The translation for QML; the I18n singleton (I18n.qml) wraps it so bindings follow the language. */
class I18nBackend : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString lang READ lang NOTIFY langChanged)
    Q_PROPERTY(bool isEnglish READ isEnglish NOTIFY langChanged)
    Q_PROPERTY(QString intlLocale READ intlLocale NOTIFY langChanged)
public:
    explicit I18nBackend(QObject *parent = nullptr);
    [[nodiscard]] QString lang() const { return AppLangs::code(I18n::lang()); }
    [[nodiscard]] bool isEnglish() const { return I18n::isEnglish(); }
    [[nodiscard]] QString intlLocale() const { return I18n::intlLocale(); }
    Q_INVOKABLE QString tr(const QString &text) const { return I18n::tr(text); }
    Q_INVOKABLE QString trf(const QString &text, const QVariantList &args) const { return I18n::trf(text, args); }
    /** A caption upper-cased as the language writes capitals (Greek ones without accents). */
    Q_INVOKABLE QString upper(const QString &text) const { return captionCase(text); }
    /** formatCount and formatPercent of core, for the screens' figures. */
    Q_INVOKABLE QString count(double value) const { return formatCount(qint64(value)); }
    Q_INVOKABLE QString percent(double value, int decimals) const { return formatPercent(value, decimals); }
    /** The languages in order, each {code, label}; labels are never translated. */
    Q_INVOKABLE QVariantList languages() const;
    /** AppLang parsing: the code of the matching language, "el" for anything else. */
    Q_INVOKABLE QString parseLang(const QString &code) const { return AppLangs::code(AppLangs::parse(code)); }
signals:
    void langChanged();
};

/** The colour state for QML: every property follows AppColors.apply. */
class AppColorsBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppColors)
    QML_SINGLETON
    Q_PROPERTY(QString palette READ palette NOTIFY changed)
    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceHigh READ surfaceHigh NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accent2 READ accent2 NOTIFY changed)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY changed)
    Q_PROPERTY(QColor textFaint READ textFaint NOTIFY changed)
    Q_PROPERTY(QColor pinFill READ pinFill NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY changed)
    Q_PROPERTY(QColor track READ track NOTIFY changed)
    Q_PROPERTY(QColor gradientFrom READ accent NOTIFY changed)
    Q_PROPERTY(QColor gradientTo READ accent2 NOTIFY changed)
    Q_PROPERTY(QColor newBusiness READ newBusiness CONSTANT)
public:
    explicit AppColorsBridge(QObject *parent = nullptr);
    [[nodiscard]] QString palette() const { return AppPalettes::name(AppColors::palette()); }
    [[nodiscard]] bool light() const { return AppColors::light(); }
    [[nodiscard]] QColor background() const { return AppColors::background(); }
    [[nodiscard]] QColor surface() const { return AppColors::surface(); }
    [[nodiscard]] QColor surfaceHigh() const { return AppColors::surfaceHigh(); }
    [[nodiscard]] QColor accent() const { return AppColors::accent(); }
    [[nodiscard]] QColor accent2() const { return AppColors::accent2(); }
    [[nodiscard]] QColor textMuted() const { return AppColors::textMuted(); }
    [[nodiscard]] QColor textFaint() const { return AppColors::textFaint(); }
    [[nodiscard]] QColor pinFill() const { return AppColors::pinFill(); }
    [[nodiscard]] QColor text() const { return AppColors::text(); }
    [[nodiscard]] QColor onAccent() const { return AppColors::onAccent(); }
    [[nodiscard]] QColor border() const { return AppColors::border(); }
    [[nodiscard]] QColor borderStrong() const { return AppColors::borderStrong(); }
    [[nodiscard]] QColor track() const { return AppColors::track(); }
    [[nodiscard]] QColor newBusiness() const;
    /** Reads light mode, so a binding calling it follows the state through the changed signal. */
    Q_INVOKABLE QColor tint(double strength) const { return AppColors::tint(strength); }
    Q_INVOKABLE QColor swatch(const QString &palette) const;
    Q_INVOKABLE QColor withAlpha(const QColor &color, double alpha) const { return AppColors::withAlpha(color, alpha); }
    /** The palettes in order, each {name, label (Greek, for I18n.tr), swatch}. */
    Q_INVOKABLE QVariantList palettes() const;
signals:
    void changed();
};

/** buildTheme for QML, with the font family actually available. */
class ThemeBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(ThemeData data READ data NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
public:
    explicit ThemeBridge(QObject *parent = nullptr);
    [[nodiscard]] ThemeData data() const { return buildTheme(fontFamily()); }
    [[nodiscard]] QString fontFamily() const;
    [[nodiscard]] QString iconFontFamily() const;
signals:
    void changed();
};

/** Registers ThemeData so QML can read its fields (Theme.data.cardRadius). */
struct ThemeDataForeign
{
    Q_GADGET
    QML_FOREIGN(ThemeData)
    QML_VALUE_TYPE(themeData)
};

/** AppSettings.instance as the QML singleton AppSettings. */
struct AppSettingsForeign
{
    Q_GADGET
    QML_FOREIGN(AppSettings)
    QML_NAMED_ELEMENT(AppSettings)
    QML_SINGLETON
public:
    static AppSettings *create(QQmlEngine *, QJSEngine *)
    {
        AppSettings *settings = AppSettings::instance();
        QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
        return settings;
    }
};

/** Labels, colours and icons of the status keys, for views that draw a status. */
class StatusesBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Statuses)
    QML_SINGLETON
public:
    explicit StatusesBridge(QObject *parent = nullptr) : QObject(parent) {}
    /** Keys in display order. */
    Q_INVOKABLE QStringList leadStatusKeys() const;
    /** The key as parsed (unknown keys are open). */
    Q_INVOKABLE QString leadStatusKey(const QString &key) const;
    /** The Greek label of a status key; QML passes it through I18n.tr. */
    Q_INVOKABLE QString leadStatusLabel(const QString &key) const;
    Q_INVOKABLE QColor leadStatusColor(const QString &key) const;
    Q_INVOKABLE QString leadStatusGlyph(const QString &key) const;
    Q_INVOKABLE QStringList webStatusKeys() const;
    Q_INVOKABLE QString webStatusLabel(const QString &key) const;
    /** The icon glyph of a category, from its stored Greek name and section. */
    Q_INVOKABLE QString categoryGlyph(const QString &categoryName, const QString &sectionName) const;
};
