/*
 * Builds the application's top-level window around the processor's editor, keeps its size within
 * the editor's rules and its position on a display, and links the recorder to the user. The
 * constructor puts the content in first, because the opening position is worked out from the size
 * the content gives the window. Callbacks set on the plugin holder, and the folder chooser's
 * result, come back through safe pointers, so they do nothing once the window has gone. On
 * closing, the plugin state is saved first; the position is stored later, in the destructor, and
 * the next launch reads it back.
 */
#include "VyxStandaloneWindow.h"

#include "ui/StandaloneContent.h"
#include "ui/StandaloneLooks.h"
#include "ui/StandaloneSettings.h"

namespace juce::vyxqor_standalone
{

//==================================================================================================
ComponentBoundsConstrainer* DecoratorConstrainer::getWrappedConstrainer() const
{
    // The editor is held by a safe pointer, so this also gives null after the editor has been
    // deleted.
    return editor != nullptr ? editor->getConstrainer() : nullptr;
}

BorderSize<int> DecoratorConstrainer::getAdditionalBorder() const
{
    if (editor == nullptr)
        return {};

    // The frame stays zero while there is no peer or the peer does not know its frame size yet.
    BorderSize<int> frame;

    if (auto* peer = window.getPeer())
        if (const auto frameSize = peer->getFrameSizeIfPresent())
            frame = *frameSize;

    const auto content = window.getContentComponentBorder();

    return { frame.getTop() + content.getTop() + StandaloneContent::bannerHeightFor (editor),
             frame.getLeft() + content.getLeft(),
             frame.getBottom() + content.getBottom(),
             frame.getRight() + content.getRight() };
}

void DecoratorConstrainer::checkBounds (Rectangle<int>& bounds, const Rectangle<int>& previousBounds,
                                        const Rectangle<int>& limits,
                                        bool isStretchingTop, bool isStretchingLeft,
                                        bool isStretchingBottom, bool isStretchingRight)
{
    auto* wrapped = getWrappedConstrainer();

    // Without an editor constrainer the base class applies its own limits to the whole window.
    if (wrapped == nullptr)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                 isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
        return;
    }

    // With a border of 40 at the top only, an 800 x 640 window is checked as an 800 x 600 editor,
    // and the 40 are added back afterwards.
    const auto border = getAdditionalBorder();
    const auto requested = bounds;

    auto inner = border.subtractedFrom (bounds);
    wrapped->checkBounds (inner, border.subtractedFrom (previousBounds), limits,
                          isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
    // Only the size is taken from the wrapped constrainer. The position goes back to the requested
    // one, and the tests below then correct it for a single dragged edge.
    bounds = border.addedTo (inner).withPosition (requested.getPosition());

    // The edge that is not being dragged stays where it was.
    if (isStretchingTop && ! isStretchingBottom)
        bounds = bounds.withY (previousBounds.getBottom() - bounds.getHeight());

    if (! isStretchingTop && isStretchingBottom)
        bounds = bounds.withY (previousBounds.getY());

    // With a previous right edge of 900 and a width held at 500, x becomes 400, so dragging the
    // left edge past the limit does not push the window along.
    if (isStretchingLeft && ! isStretchingRight)
        bounds = bounds.withX (previousBounds.getRight() - bounds.getWidth());

    if (! isStretchingLeft && isStretchingRight)
        bounds = bounds.withX (previousBounds.getX());
}

//==================================================================================================
VyxStandaloneWindow::VyxStandaloneWindow (const String& title, Colour, std::unique_ptr<VyxStandalonePluginHolder> holder)
    : DocumentWindow (title, paletteWindowBackdrop, 0, true),
      pluginHolder (std::move (holder)),
      decoratorConstrainer (*this),
      chrome (std::make_unique<WindowChrome> (*this))
{
    // The constrainer has no editor until setEditor below, which must come before
    // setBoundsConstrained for the editor's limits to count.
    setConstrainer (&decoratorConstrainer);

    // The banner is the title bar. Without a compositor a transparent X11 window shows whatever
    // was on screen behind it, so the window stays opaque over a dark backdrop.
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setOpaque (true);

    // setContentOwned takes over this raw pointer, and its true argument sizes the window to the
    // content.
    auto* content = new StandaloneContent (*this);
    decoratorConstrainer.setEditor (content->getEditor());
    setContentOwned (content, true);

    setBoundsConstrained (computeInitialBounds());

    // False selects JUCE's resizable border instead of its corner grip.
    if (auto* editor = content->getEditor())
        setResizable (editor->isResizable(), false);

    // Each callback holds its own copy of this helper. The cast also fails when the window has no
    // content, and the action is then skipped.
    const auto withContent = [safe = SafePointer<VyxStandaloneWindow> (this)] (auto&& action)
    {
        if (safe != nullptr)
            if (auto* c = dynamic_cast<StandaloneContent*> (safe->getContentComponent()))
                action (*c);
    };

    pluginHolder->onRecordingError = [withContent] (const String& message)
    {
        withContent ([&] (StandaloneContent& c) { c.showBrandedAlert (RecorderText::errorTitle, message); });
    };

    // Posted rather than shown at once, so the alert appears only after construction, when the
    // message loop runs.
    if (const auto refused = pluginHolder->refusedStateMessage; refused.isNotEmpty())
        MessageManager::callAsync ([withContent, refused]
        {
            withContent ([&] (StandaloneContent& c) { c.showBrandedAlert ("Session not restored", refused); });
        });

    pluginHolder->onRecordingFinished = [withContent] (int takeNumber)
    {
        withContent ([&] (StandaloneContent& c)
                     { c.showStatusMessage ("Rec " + String (takeNumber) + " DI + Amp saved successfully."); });
    };

    pluginHolder->onDeviceProblem = [withContent] (const String& message)
    {
        withContent ([&] (StandaloneContent& c) { c.showStatusMessage (message); });
    };
}

VyxStandaloneWindow::~VyxStandaloneWindow()
{
    // Only the position is stored; the size comes from the content at the next start.
    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
    }

    // Playback stops and the links to the editor are cut before the content is destroyed. The
    // holder is released last, since the content can reach it through this window until then.
    pluginHolder->stopPlaying();
    pluginHolder->onDeviceProblem = nullptr;
    decoratorConstrainer.setEditor (nullptr);

    // The content tells the processor its editor goes.
    clearContentComponent();
    chrome = nullptr;
    pluginHolder = nullptr;
}

void VyxStandaloneWindow::closeButtonPressed()
{
    // A take still running would leave its forced limiter in the saved state.
    if (pluginHolder->isTakeOpen())
        pluginHolder->stopRecordingInternal (true, {});

    // quit() only asks the message loop to end, so the window is destroyed after this method has
    // returned.
    pluginHolder->savePluginState();
    JUCEApplicationBase::quit();
}

void VyxStandaloneWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();

    // Activation can change while the window has no content, hence the checked cast.
    if (auto* content = dynamic_cast<StandaloneContent*> (getContentComponent()))
        content->getBanner().setWindowActive (isActiveWindow());
}

void VyxStandaloneWindow::openAudioSettings()
{
    if (auto* content = dynamic_cast<StandaloneContent*> (getContentComponent()))
        showAudioSettingsDialog (*content, *pluginHolder);
}

//==================================================================================================
Rectangle<int> VyxStandaloneWindow::clampToDisplays (Rectangle<int> saved, const std::vector<DisplayArea>& displays)
{
    const DisplayArea* chosen = nullptr;
    // Starting at -1 lets a display with no overlap be chosen too. A window saved on a monitor
    // since removed overlaps nothing, so each area is 0 and the last display wins.
    int64 bestArea = -1;

    for (const auto& display : displays)
    {
        const auto overlap = display.totalArea.getIntersection (saved);
        // Widened before multiplying, so that large areas cannot overflow an int.
        const auto area = (int64) overlap.getWidth() * (int64) overlap.getHeight();

        if (area >= bestArea)
        {
            bestArea = area;
            chosen = &display;
        }
    }

    if (chosen == nullptr)
        return saved;

    const auto& user = chosen->userArea;
    // On a user area from 0 to 1920, an 800 wide window saved at x 1500 moves to 1120. One 2000
    // wide would give an upper limit of -80; jmax raises it to 0, so the range stays valid and the
    // left edge remains visible.
    const auto x = jlimit (user.getX(), jmax (user.getX(), user.getRight() - saved.getWidth()), saved.getX());
    const auto y = jlimit (user.getY(), jmax (user.getY(), user.getBottom() - saved.getHeight()), saved.getY());
    return saved.withPosition (x, y);
}

std::vector<VyxStandaloneWindow::DisplayArea> VyxStandaloneWindow::displayAreas()
{
    std::vector<DisplayArea> areas;

    for (const auto& display : Desktop::getInstance().getDisplays().displays)
        areas.push_back ({ display.totalArea, display.userArea });

    return areas;
}

void VyxStandaloneWindow::childBoundsChanged (Component* child)
{
    // Taken before the base class fits the window to its content, to tell growth from shrinking.
    // On a 1920 x 1080 user area, a window at (1000, 400) that grows to 1200 x 900 moves to (720,
    // 180).
    const auto before = getBounds();
    DocumentWindow::childBoundsChanged (child);

    // A larger scale grows the window from its top-left corner, which can take its lower right
    // part, with the resize button, off the screen: it moves back in as a restored position does.
    if (getWidth() > before.getWidth() || getHeight() > before.getHeight())
        if (const auto areas = displayAreas(); ! areas.empty())
            setTopLeftPosition (clampToDisplays (getBounds(), areas).getPosition());
}

Rectangle<int> VyxStandaloneWindow::computeInitialBounds() const
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto& displays = Desktop::getInstance().getDisplays();

    if (displays.displays.isEmpty())
        return { 0, 0, w, h };

    if (auto* settings = pluginHolder->settings.get())
    {
        const auto x = settings->getIntValue ("windowX", unsetPosition);
        const auto y = settings->getIntValue ("windowY", unsetPosition);

        // Both coordinates must have been stored; unsetPosition in either one means the window is
        // centred instead.
        if (x != unsetPosition && y != unsetPosition)
            return clampToDisplays ({ x, y, w, h }, displayAreas());
    }

    const auto* main = displays.getPrimaryDisplay();
    // The list is known not to be empty here, so its first entry can stand in for a missing
    // primary display.
    const auto user = main != nullptr ? main->userArea : displays.displays.getReference (0).userArea;
    return { user.getX() + user.getWidth() / 2 - w / 2, user.getY() + user.getHeight() / 2 - h / 2, w, h };
}

//==================================================================================================
void VyxStandaloneWindow::toggleRecordingFromBanner()
{
    if (pluginHolder->isTakeOpen())
    {
        pluginHolder->stopRecordingInternal (true, {});
        return;
    }

    if (hasValidRecordingsFolder (pluginHolder->settings.get()))
    {
        startRecording (true);
        return;
    }

    // The chooser returns at once and recording starts from its callback. Cancelling passes false,
    // which startRecording ignores.
    chooseRecordingFolderAsync ([safe = SafePointer<VyxStandaloneWindow> (this)] (bool folderReady)
                                {
                                    if (safe != nullptr)
                                        safe->startRecording (folderReady);
                                },
                                false);
}

void VyxStandaloneWindow::chooseRecordingFolderAsync (std::function<void (bool)> onDone, bool silentOnCancel)
{
    auto startFolder = getRecordingsFolder (pluginHolder->settings.get());

    if (startFolder == File())
        startFolder = getDefaultRecordingsFolder();

    // Created beforehand so that the chooser can open in it.
    if (! startFolder.exists())
        startFolder.createDirectory();

    // Kept in a member because the chooser must stay alive while its asynchronous dialog is open.
    // A further call replaces the previous one.
    recordingsFolderChooser = std::make_unique<FileChooser> (RecorderText::chooserTitle, startFolder, String(), true);

    recordingsFolderChooser->launchAsync (FileBrowserComponent::openMode | FileBrowserComponent::canSelectDirectories,
                                          [safe = SafePointer<VyxStandaloneWindow> (this), onDone = std::move (onDone), silentOnCancel]
                                          (const FileChooser& chooser)
    {
        if (safe == nullptr)
            return;

        auto* settings = safe->pluginHolder->settings.get();

        // Recorded even when the user cancels. Without settings nothing is remembered, but onDone
        // still gets its answer.
        if (settings != nullptr)
            settings->setValue ("recordingsFolderPrompted", true);

        const auto result = chooser.getResult();

        // A cancelled chooser gives an empty File. A folder that does not exist yet is created,
        // and the isDirectory test below catches a failed creation or a plain file.
        if (result != File() && ! result.exists())
            result.createDirectory();

        if (result != File() && result.isDirectory())
        {
            if (settings != nullptr)
                settings->setValue ("recordingsFolderPath", result.getFullPathName());

            if (onDone)
                onDone (true);
        }
        else if (! silentOnCancel && onDone)
        {
            // Reached on cancel or an unusable folder. With silentOnCancel set, onDone is not
            // called at all in these cases.
            onDone (false);
        }
    });
}

void VyxStandaloneWindow::startRecording (bool folderReady)
{
    if (! folderReady)
        return;

    const auto result = startRecordingTake (*pluginHolder);

    // An empty refusal means there is nothing to report.
    if (result.refusal.isNotEmpty())
        showRecordingError (result.refusal);
}

void VyxStandaloneWindow::showRecordingError (const String& message)
{
    if (auto* content = dynamic_cast<StandaloneContent*> (getContentComponent()))
        content->showBrandedAlert (RecorderText::errorTitle, message);
}

} // namespace juce::vyxqor_standalone
