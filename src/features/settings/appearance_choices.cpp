#include "appearance_choices.h"

#include "i18n.h"
#include "theme.h"

#include <QColor>
#include <QVariantMap>

QVariantList AppearanceChoices::languages()
{
    QVariantList list;
    for (AppLang lang : AppLangs::all())
        list.append(QVariantMap{{QStringLiteral("code"), AppLangs::code(lang)}, {QStringLiteral("label"), AppLangs::label(lang)}});
    return list;
}

QVariantList AppearanceChoices::palettes()
{
    QVariantList list;
    for (AppPalette palette : AppPalettes::all()) {
        // The swatches show the dark variant's accents whatever the current mode.
        const Palette dark = Palette::dark(palette);
        list.append(QVariantMap{{QStringLiteral("name"), AppPalettes::name(palette)},
                                {QStringLiteral("label"), AppPalettes::label(palette)},
                                {QStringLiteral("first"), QColor::fromRgba(dark.accent)},
                                {QStringLiteral("second"), QColor::fromRgba(dark.accent2)}});
    }
    return list;
}
