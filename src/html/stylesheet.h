#pragma once

#include "inlinestyle.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello {

// A style rule of a page's sheets, as far as the text of the page is concerned: rules whose
// declarations set none of the properties this program reads are not kept.
struct StyleRule
{
    std::string selectors; // the selector list as written (`:is` and `:where` renamed, see cascade)
    DeclarationBlock declarations;
    std::uint32_t layer = 0; // the cascade layer it is in: an index into StyleSheetSet's layers
};

// The rules of all of a page's sheets in the order of the cascade, read with the CSS tokenizer of
// MyCSS: conditional rules (`@media` for a screen of 1280 × 720 CSS pixels, `@supports`) kept or
// dropped, cascade layers noted, `@import` followed through `import`.
class StyleSheetSet
{
public:
    // The text of the sheet a URL names, relative to the sheet that imports it (`base`: empty for
    // a sheet in the document), and the address it is known by (for its own imports); nothing
    // when there is no such local sheet.
    struct Imported
    {
        std::string text;
        std::string address;
    };
    using Importer = std::function<std::optional<Imported>(std::string_view url, std::string_view base)>;

    explicit StyleSheetSet(Importer importer = {});

    // Reads the text of a sheet (`address`: where it came from, for its imports).
    void addSheet(std::string_view css, std::string_view address = {});

    const std::vector<StyleRule>& rules() const { return m_rules; }
    // The precedence of a layer among the others for normal declarations (higher wins; rules in
    // no layer above every layer); important ones reverse it.
    std::uint32_t layerRank(std::uint32_t layer) const;
    std::uint32_t layerCount() const { return std::uint32_t(m_layers.size()); }

    struct Token; // of MyCSS's tokenizer

private:
    struct Layer
    {
        std::string name;
        std::uint32_t parent;
        std::vector<std::uint32_t> children;
    };
    void readRules(std::string_view css, const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                   std::uint32_t layer, int depth, std::string_view address, int importDepth);
    std::uint32_t layerNamed(std::uint32_t parent, std::string_view name);
    std::uint32_t anonymousLayer(std::uint32_t parent);
    void rankLayers() const;

    Importer m_importer;
    std::vector<StyleRule> m_rules;
    std::vector<Layer> m_layers; // 0: the rules in no layer
    mutable std::vector<std::uint32_t> m_ranks;
    std::size_t m_sheetBytes = 0;
};

// Whether a media query list holds on a screen of 1280 × 720 CSS pixels with light colours and
// scripts off (an empty list holds).
bool mediaQueryHolds(std::string_view mediaQueryList);

} // namespace orvello
