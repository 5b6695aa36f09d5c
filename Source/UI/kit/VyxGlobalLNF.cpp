#include "VyxGlobalLNF.h"

#include "Fonts.h"

namespace Vyxalor::presets
{
    namespace
    {
        using Vyxalor::ui::EmbeddedFont;
        using Vyxalor::ui::embeddedTypeface;

        // Set while this thread is inside getTypefaceForFont. As the default look, asking a font for its
        // typeface goes through the framework's typeface cache, which asks the default look again.
        thread_local bool resolvingTypeface = false;

        // The embedded face a font was built on, recognised by name and style without asking the
        // typeface cache (which would land back here when this look is the default).
        juce::Typeface::Ptr embeddedFaceNamed (const juce::Font& font)
        {
            for (auto which : { EmbeddedFont::medium, EmbeddedFont::bold, EmbeddedFont::light,
                                EmbeddedFont::semiBold, EmbeddedFont::jostBlack })
                if (auto t = embeddedTypeface (which))
                    if (t->getName() == font.getTypefaceName() && t->getStyle() == font.getTypefaceStyle())
                        return t;

            return {};
        }
    }

    VyxGlobalLNF::VyxGlobalLNF()
    {
        using C = juce::Colour;
        const auto accent = C::fromString ("FFD368AC");

        setColour (juce::PopupMenu::backgroundColourId, C::fromString ("FF4C4C4C"));
        setColour (juce::PopupMenu::highlightedBackgroundColourId, C::fromString ("FF1C1C1C"));
        setColour (juce::PopupMenu::textColourId, C::fromString ("FFF2F0E9"));
        setColour (juce::TextEditor::backgroundColourId, C::fromString ("FF2D2D2D"));
        setColour (juce::TextEditor::textColourId, C::fromString ("FFF2F0E9"));
        setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        setColour (juce::TextEditor::focusedOutlineColourId, accent);
        setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x42));
        setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        setColour (juce::CaretComponent::caretColourId, accent);
        setColour (juce::ScrollBar::thumbColourId, accent.withAlpha ((juce::uint8) 0xCC));
        setColour (juce::ScrollBar::trackColourId, C::fromString ("FF383838"));
        setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    }

    VyxGlobalLNF::~VyxGlobalLNF() = default;

    juce::Typeface::Ptr VyxGlobalLNF::getTypefaceForFont (const juce::Font& font)
    {
        const bool reentered = resolvingTypeface;
        const juce::ScopedValueSetter<bool> guard (resolvingTypeface, true);

        // The font's own typeface. Only safe to ask for when the cache will not call back here.
        if (! reentered && this != &juce::LookAndFeel::getDefaultLookAndFeel())
        {
            if (auto own = font.getTypefacePtr())
                return own;
        }
        else if (auto own = embeddedFaceNamed (font))
        {
            return own;
        }

        if (font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold"))
            if (auto bold = embeddedTypeface (EmbeddedFont::bold))
                return bold;

        if (font.getTypefaceName().containsIgnoreCase ("Light"))
            if (auto light = embeddedTypeface (EmbeddedFont::light))
                return light;

        if (auto medium = embeddedTypeface (EmbeddedFont::medium))
            return medium;

        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    }

    juce::Font VyxGlobalLNF::getTextButtonFont (juce::TextButton&, int) { return makeMediumFont (15.0f); }
    juce::Font VyxGlobalLNF::getPopupMenuFont()                        { return makeLightFont (21.0f); }
    juce::Font VyxGlobalLNF::getLabelFont (juce::Label& label)         { return label.getFont(); }
}
