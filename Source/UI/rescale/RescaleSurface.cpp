#include "RescaleSurface.h"
#include "RescaleMenu.h"

#include "UI/kit/UiClock.h"
#include "state/DocumentReading.h"
#include "state/UserConfigFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyxRescale
{
namespace
{
    const juce::Identifier bannerProperty ("vyxStandaloneBannerHeight");
    const juce::Identifier percentKey ("percent");

    constexpr int idlePeriodMs = 200;
    constexpr int confirmTimeoutMs = 1500;

    DisplaySource& displaySource()
    {
        static DisplaySource source;
        return source;
    }

    juce::Array<juce::Displays::Display> currentDisplays()
    {
        if (auto& source = displaySource())
            return source();

        return juce::Desktop::getInstance().getDisplays().displays;
    }

    bool isAllowed (int percent) noexcept
    {
        for (auto p : allowedScales)
            if (p == percent)
                return true;

        return false;
    }

    float fadeProgress (double startMs) noexcept
    {
        const auto elapsed = Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), (juce::uint32) startMs);
        return juce::jlimit (0.0f, 1.0f, (float) elapsed / (float) fadeMs);
    }
}

//==================================================================================================
ScopedDisplaySource::ScopedDisplaySource (DisplaySource source)
    : previous (std::exchange (displaySource(), std::move (source)))
{
}

ScopedDisplaySource::~ScopedDisplaySource()
{
    displaySource() = std::move (previous);
}

juce::PropertiesFile::Options makeSettingsOptions (const Surface& surface)
{
    return vyxstate::makeVyxalorSettingsOptions (surface.getSettingsName(), "settings");
}

// The framework's PropertiesFile would parse whatever lies under the name, so the file is read
// and written here in its format, through the program's guarded reader.
int readStoredPercent (const juce::PropertiesFile::Options& options)
{
    vyxstate::DocumentLimits limits;
    limits.maxBytes = maxScaleFileBytes;

    if (const auto xml = vyxstate::readXmlFile (options.getDefaultFile(), limits); xml != nullptr && xml->hasTagName ("PROPERTIES"))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == percentKey.toString())
                if (const auto percent = vyxstate::readLeadingInt (value->getStringAttribute ("val")); isAllowed (percent))
                    return percent;

    return 100;
}

bool writeStoredPercent (const juce::PropertiesFile::Options& options, int percent)
{
    const auto file = options.getDefaultFile();

    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    juce::XmlElement root ("PROPERTIES");
    auto* value = root.createNewChildElement ("VALUE");
    value->setAttribute ("name", percentKey.toString());
    value->setAttribute ("val", percent);

    // Written beside the file and moved over it: whatever was there (a FIFO, a link) is replaced,
    // never opened.
    return root.writeTo (file);
}

//==================================================================================================
Surface::Surface (std::unique_ptr<juce::Component> contentToOwn, juce::String name, juce::Font font,
                  std::function<void (int, int)> resizeRequest)
    : content (std::move (contentToOwn)),
      settingsName ("Rescale-" + name),
      menuFont (std::move (font)),
      onResize (std::move (resizeRequest))
{
    jassert (content != nullptr);

    content->setTopLeftPosition (0, 0);
    addAndMakeVisible (*content);
    lastContentWidth = content->getWidth();
    lastContentHeight = content->getHeight();
    content->addComponentListener (this);

    resizeButton.onClick = [this] { showMenu(); };
    addAndMakeVisible (resizeButton);

    storedPercent = readStoredPercent (makeSettingsOptions (*this));

    startTimer (idlePeriodMs);
}

Surface::~Surface()
{
    stopTimer();
    destroyMenu_();
    content->removeComponentListener (this);
    content.reset();
}

int Surface::contentWidth() const noexcept  { return content->getWidth(); }
int Surface::contentHeight() const noexcept { return content->getHeight(); }

Surface::MenuBox* Surface::getMenuBox() const noexcept
{
    return menuBoxRef != nullptr ? menuBox.get() : nullptr;
}

//==================================================================================================
void Surface::resized()
{
    const auto w = contentWidth(), h = contentHeight();

    if (w < 1 || h < 1)
        return;

    const auto k = juce::jmin ((float) getWidth() / (float) w, (float) getHeight() / (float) h);
    const auto transform = juce::AffineTransform::scale (k);

    content->setBounds (0, 0, w, h);

    // An editor checks that its transform is the one it was given as a scale factor.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (content.get()))
        editor->juce::AudioProcessorEditor::setScaleFactor (k);
    else
        content->setTransform (transform);

    resizeButton.setBounds (w - 36, h - 34, 28, 28);
    resizeButton.setTransform (transform);
}

void Surface::setScale (int requested, bool persist)
{
    int choice = 75;

    if (isAllowed (requested))
    {
        for (auto p : { 100, 150, 200 })
            if (p <= requested && fitsOnScreen (p))
                choice = p;
    }
    else
    {
        choice = fitsOnScreen (100) ? 100 : 75;
    }

    pendingPercent = choice;
    persistOnConfirm = persist;
    confirmedOnce = false;
    requestStampMs = Vyxalor::ui::uiNowMs();

    if (onResize)
        onResize (contentWidth() * choice / 100, contentHeight() * choice / 100);
}

bool Surface::fitsOnScreen (int percent) const
{
    auto* peer = getPeer();

    if (! isShowing() || peer == nullptr)
        return true;

    const auto screen = localAreaToGlobal (getLocalBounds());
    const auto displays = currentDisplays();

    if (screen.isEmpty() || displays.isEmpty())
        return true;

    const juce::Displays::Display* best = nullptr;
    juce::int64 bestArea = -1;

    for (const auto& d : displays)
    {
        const auto overlap = d.totalArea.getIntersection (screen);
        const auto area = (juce::int64) overlap.getWidth() * overlap.getHeight();

        if (area >= bestArea)   // on equal areas the later display wins
        {
            best = &d;
            bestArea = area;
        }
    }

    const auto room = best->userArea;
    const double s = getWidth() < 1 ? 1.0 : (double) screen.getWidth() / (double) getWidth();
    const double w = contentWidth(), h = contentHeight(), p = percent;

    auto* wrapper = getParentComponent();
    auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent());

    if (wrapper != nullptr && window != nullptr && wrapper->getProperties().contains (bannerProperty))
    {
        auto border = window->getBorderThickness();

        if (auto* windowPeer = window->getPeer())
            if (const auto frame = windowPeer->getFrameSizeIfPresent())
                border = { border.getTop() + frame->getTop(), border.getLeft() + frame->getLeft(),
                           border.getBottom() + frame->getBottom(), border.getRight() + frame->getRight() };

        const double banner = wrapper->getProperties()[bannerProperty];
        const double roomW = juce::jmax (0, room.getWidth() - 32);
        const double roomH = juce::jmax (0, room.getHeight() - 32);

        return roomW >= (border.getLeft() + border.getRight()) * s + w * p * s / 100.0
            && roomH >= h * p * s / 100.0
                          + (border.getTop() + border.getBottom() + juce::roundToInt (banner * p / 100.0)) * s;
    }

    return juce::jmax (0, room.getWidth() - 32) * 100.0 >= w * p * s
        && juce::jmax (0, room.getHeight() - 72) * 100.0 >= h * p * s;
}

int Surface::detectCurrentScale() const
{
    auto* wrapper = getParentComponent();

    if (wrapper == nullptr || wrapper->getParentComponent() == nullptr)
        return 0;

    auto* top = getTopLevelComponent();

    if (! top->isOnDesktop() || top->getPeer() == nullptr)
        return 0;

    auto* host = wrapper->getParentComponent();
    const auto outer = wrapper->getProperties().contains (bannerProperty)
                           ? wrapper->getLocalBounds()
                           : wrapper->getLocalArea (host, host->getLocalBounds());

    const auto w = contentWidth(), h = contentHeight();

    for (auto s : allowedScales)
    {
        const auto sw = w * s / 100, sh = h * s / 100;

        if (std::abs (outer.getWidth() - sw) <= 1 && std::abs (outer.getHeight() - sh) <= 1
             && wrapper->getWidth() == sw && wrapper->getHeight() == sh)
            return s;
    }

    return 0;
}

//==================================================================================================
void Surface::timerCallback()
{
    if (auto* box = menuBoxRef.getComponent())
    {
        if (! isShowing())
        {
            destroyMenu_();
            startTimer (idlePeriodMs);
        }
        else if (menuState == 1 || menuState == 3)
        {
            const auto t = fadeProgress (fadeStartMs);
            box->setAlpha (fadeFrom + (fadeTo - fadeFrom) * t);

            if (t >= 1.0f)
            {
                if (menuState == 3)
                    destroyMenu_();
                else
                    menuState = 2;

                startTimer (idlePeriodMs);
            }
        }
        else if (menuState == 2 && ! box->isCurrentlyModal())
        {
            closeMenu();
        }
    }

    if (! isShowing() || getPeer() == nullptr)
        return;

    auto c = detectCurrentScale();

    if (pendingPercent != 0)
    {
        if (c == pendingPercent)
        {
            // The size must be seen on two consecutive ticks.
            if (! confirmedOnce)
            {
                confirmedOnce = true;
            }
            else
            {
                currentPercent = storedPercent = c;
                pendingPercent = 0;
                confirmedOnce = false;

                if (persistOnConfirm)
                {
                    writeStoredPercent (makeSettingsOptions (*this), currentPercent);
                }

                persistOnConfirm = false;
            }
        }
        else
        {
            confirmedOnce = false;

            if (Vyxalor::ui::elapsedMs (Vyxalor::ui::uiNowMs(), requestStampMs) < confirmTimeoutMs)
                return;

            // The host did not apply the size: adopt what it shows and ask for that once.
            pendingPercent = 0;
            persistOnConfirm = false;

            if (c != 0)
                currentPercent = c;
            else
                c = currentPercent;

            if (c != 0 && onResize)
                onResize (contentWidth() * c / 100, contentHeight() * c / 100);
        }
    }
    else if (c != 0)
    {
        currentPercent = c;
    }

    if (currentPercent > 75 && ! downgraded && ! fitsOnScreen (currentPercent))
    {
        downgraded = true;
        closeMenu();
        setScale (currentPercent, false);
        return;
    }

    if (currentPercent != 0 && fitsOnScreen (currentPercent))
        downgraded = false;
}

void Surface::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (menuBoxRef != nullptr && &component == menuBoxRef.getComponent())
    {
        placeMenuBox();
        return;
    }

    if (&component == content.get() && wasResized
         && (content->getWidth() != lastContentWidth || content->getHeight() != lastContentHeight))
    {
        lastContentWidth = content->getWidth();
        lastContentHeight = content->getHeight();
        destroyMenu_();
        startTimer (idlePeriodMs);

        const auto again = pendingPercent != 0 ? pendingPercent
                         : currentPercent != 0 ? currentPercent
                                               : storedPercent;
        setScale (again, persistOnConfirm);
        resized();
    }
}

void Surface::placeMenuBox()
{
    auto* box = menuBoxRef.getComponent();

    if (box == nullptr)
        return;

    const juce::Rectangle<int> wanted (resizeButton.getX() - 84, contentHeight() - box->getHeight() - 8,
                                       80, box->getHeight());

    if (box->getBounds() != wanted)
        box->setBounds (wanted);
}

//==================================================================================================
void Surface::showMenu()
{
    if (menuState == 1 || menuState == 2)
    {
        closeMenu();   // the button toggles the menu
        return;
    }

    if (pendingPercent != 0)
        return;

    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (modal != menuBoxRef.getComponent())
            return;

    juce::Array<int> scales;

    for (auto p : allowedScales)
        if (fitsOnScreen (p))
            scales.add (p);

    if (scales.isEmpty())
        scales.add (75);

    bool reuse = menuBoxRef != nullptr && menu != nullptr && (int) menu->rows.size() == scales.size();

    for (int i = 0; reuse && i < scales.size(); ++i)
        reuse = menu->rows[(size_t) i]->getName() == juce::String (scales[i]) + "%";

    if (! reuse)
    {
        destroyMenu_();

        menu.reset (new Menu());
        menu->setSize (80, 32 * scales.size() + 8);

        for (int i = 0; i < scales.size(); ++i)
        {
            const auto n = scales[i];
            auto* row = new Row (n, menuFont);
            menu->rows.push_back (row);
            row->setBounds (0, 4 + 32 * i, 80, 32);
            row->isCurrent = n == currentPercent;
            row->isFirst = i == 0;
            row->isLast = i == scales.size() - 1;
            row->setEnabled (fitsOnScreen (n));
            row->onClick = [weak = juce::WeakReference<Surface> (this), n]
            {
                if (weak != nullptr)
                    weak->rowClicked (n);
            };
            menu->addAndMakeVisible (row);
        }

        menuBox = std::make_unique<MenuBox> (*this, *menu, resizeButton.getBounds(), content.get());
        menuBox->setLookAndFeel (&menuLook);
        menuBox->setArrowSize (0.0f);
        menuBox->updatePosition (resizeButton.getBounds(), content->getLocalBounds());
        menuBoxRef = menuBox.get();
        menuBox->addComponentListener (this);
        placeMenuBox();
        menuBox->setAlpha (0.0f);
    }

    for (auto* row : menu->rows)
    {
        row->isCurrent = row->percent == currentPercent;
        row->repaint();
        row->setEnabled (fitsOnScreen (row->percent));
    }

    menuBox->setInterceptsMouseClicks (true, true);
    menuBox->setVisible (true);

    if (! menuBox->isCurrentlyModal())
        menuBox->enterModalState (true, nullptr, false);

    menuState = 1;
    resizeButton.menuOpen = true;
    resizeButton.updateFade();
    resizeButton.repaint();

    fadeFrom = menuBox->getAlpha();
    fadeTo = 1.0f;
    fadeStartMs = Vyxalor::ui::uiNowMs();
    startTimer (fadePeriodMs);
}

void Surface::rowClicked (int percent)
{
    if (menuState != 1 && menuState != 2)
        return;

    closeMenu();

    if (fitsOnScreen (percent))
        setScale (percent, true);
}

void Surface::closeMenu()
{
    auto* box = menuBoxRef.getComponent();

    if (box == nullptr || (menuState != 1 && menuState != 2))
        return;

    menuState = 3;
    box->setInterceptsMouseClicks (false, false);
    resizeButton.menuOpen = false;
    resizeButton.updateFade();
    resizeButton.repaint();

    fadeFrom = box->getAlpha();
    fadeTo = 0.0f;
    fadeStartMs = Vyxalor::ui::uiNowMs();
    startTimer (fadePeriodMs);

    juce::MessageManager::callAsync ([weak = juce::WeakReference<Surface> (this)]
    {
        if (weak != nullptr && weak->menuState == 3)
            if (auto* liveBox = weak->menuBoxRef.getComponent())
                liveBox->exitModalState (0);
    });
}

void Surface::destroyMenu_()
{
    if (auto* box = menuBoxRef.getComponent())
    {
        box->removeComponentListener (this);
        box->setLookAndFeel (nullptr);
        box->exitModalState (0);
        box->setVisible (false);
    }

    menuBoxRef = nullptr;
    menuBox.reset();
    menu.reset();

    menuState = 0;
    resizeButton.menuOpen = false;
    resizeButton.updateFade();
    resizeButton.repaint();
}

void Surface::deleteMenu_ (Menu* m)
{
    delete m;
}
}
