#pragma once

#include "i18n.h"
#include "theme.h"

#include <QObject>
#include <QVariantMap>

#include <optional>

/**
 * The settings that belong to this device rather than to the account: palette, light mode,
 * language and the card panel's width. One instance per process; reads and writes never fail
 * (errors are swallowed: a failed read keeps defaults, a failed write keeps the value for the run).
 */
class AppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString palette READ paletteName NOTIFY changed)
    Q_PROPERTY(bool light READ light NOTIFY changed)
    Q_PROPERTY(QString lang READ langCode NOTIFY changed)
    Q_PROPERTY(double cardWidth READ cardWidth NOTIFY cardWidthChanged)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    static constexpr double kDefaultCardWidth = 440;
    static constexpr double kMinCardWidth = 380;
    static constexpr double kMaxCardWidth = 2000;

    explicit AppSettings(QObject *parent = nullptr);

    [[nodiscard]] static AppSettings *instance();

    [[nodiscard]] AppPalette palette() const { return m_palette; }
    [[nodiscard]] QString paletteName() const { return AppPalettes::name(m_palette); }
    [[nodiscard]] bool light() const { return m_light; }
    [[nodiscard]] AppLang lang() const { return m_lang; }
    [[nodiscard]] QString langCode() const { return AppLangs::code(m_lang); }
    [[nodiscard]] double cardWidth() const { return m_cardWidth; }
    [[nodiscard]] int revision() const { return m_revision; }

    /** Reads the stored values and applies them to colours and language; never notifies. */
    void load();

    struct Change
    {
        std::optional<AppPalette> palette = std::nullopt;
        std::optional<bool> light = std::nullopt;
        std::optional<AppLang> lang = std::nullopt;
    };
    /** Applies the given values, counts a revision, notifies, then writes all three preferences. */
    void update(const Change &change);
    /**
     * The same from QML: "palette" (name), "light" (bool), "lang" (code). An unknown palette name or
     * language code is treated as not given, so a typo never resets a setting.
     */
    Q_INVOKABLE void updateFrom(const QVariantMap &values);
    /** Sets and stores the card width unclamped; no notification, no revision. */
    Q_INVOKABLE void saveCardWidth(double width);

signals:
    void changed();
    void cardWidthChanged();

private:
    void applyState();

    AppPalette m_palette = AppPalette::ocean;
    bool m_light = false;
    AppLang m_lang = AppLang::el;
    double m_cardWidth = kDefaultCardWidth;
    int m_revision = 0;
};
