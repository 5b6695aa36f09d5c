/*
 * Lays out the device rows and keeps them in step with the device manager, which holds the real
 * state. A handler that changes the device copies the current setup, edits it and hands it to
 * applySetup, which opens it through the holder; refresh then rebuilds the controls from what is
 * actually open. Change messages from the manager also end in refresh. The flags order this
 * traffic: refreshing mutes the handlers, applying mutes change callbacks, preferencesRunning
 * stops nested preference passes, and preferencesFailed stops a failed pass from repeating until
 * another setup is tried.
 */
#include "StyledAudioDeviceSelector.h"

#include "HoverAnimator.h"
#include "SettingsLookAndFeel.h"
#include "StandaloneLooks.h"
#include "standalone/VyxStandalonePluginHolder.h"
#include "UI/kit/Fonts.h"

namespace juce::vyxqor_standalone
{

namespace
{
    // The values index rowTexts, rowY and the labels array, so a new or moved row has to change in
    // all of them together.
    enum Row { sampleRateRow, bufferRow, outputRow, outputChannelsRow, inputRow, inputChannelRow };

    const char* const rowTexts[] = { "Sample rate", "Audio buffer size", "Output", "Output channels", "Input", "Input channel" };
    // The step from 136 to 288 leaves room for a channel frame 144 high plus a gap of 8; resized()
    // uses the same y values.
    const int rowY[] = { 16, 56, 96, 136, 288, 328 };

    // Lets applySetup skip reopening the device when nothing differs. A setup field missing here
    // would make a change to that field alone go unnoticed.
    bool sameSetup (const AudioDeviceManager::AudioDeviceSetup& a, const AudioDeviceManager::AudioDeviceSetup& b)
    {
        return a.outputDeviceName == b.outputDeviceName && a.inputDeviceName == b.inputDeviceName
            && a.sampleRate == b.sampleRate && a.bufferSize == b.bufferSize
            && a.inputChannels == b.inputChannels && a.outputChannels == b.outputChannels
            && a.useDefaultInputChannels == b.useDefaultInputChannels
            && a.useDefaultOutputChannels == b.useDefaultOutputChannels;
    }

    bool isJack (const AudioIODeviceType* type)
    {
        return type != nullptr && type->getTypeName() == "JACK";
    }
}

//==================================================================================================
StyledAudioDeviceSelector::ChannelGridContent::ChannelGridContent (LookAndFeel& toggleLook, bool isInputGrid)
    : look (toggleLook), isInput (isInputGrid)
{
}

// The look belongs to someone else, so the toggles let go of it before they are deleted.
StyledAudioDeviceSelector::ChannelGridContent::~ChannelGridContent()
{
    for (auto* toggle : toggles)
        toggle->setLookAndFeel (nullptr);

    toggles.clear();
}

void StyledAudioDeviceSelector::ChannelGridContent::setChannelNames (const StringArray& names)
{
    // Surplus toggles go from the end, so the remaining ones keep their index and are reused
    // instead of being rebuilt on each refresh.
    while (toggles.size() > names.size())
    {
        toggles.getLast()->setLookAndFeel (nullptr);
        toggles.removeLast();
    }

    for (int i = 0; i < names.size(); ++i)
    {
        if (i >= toggles.size())
        {
            auto* toggle = toggles.add (new ChannelToggle());
            addAndMakeVisible (toggle);
            toggle->setLookAndFeel (&look);
            attachHoverAnimator (*toggle);
            // The channel is read from the toggle's property at click time, not captured, so the
            // property written below decides what is reported.
            toggle->onClick = [this, toggle]
            {
                if (onToggle)
                    onToggle ((int) toggle->getProperties().getWithDefault ("channelIndex", 0), isInput);
            };
        }

        auto* toggle = toggles[i];
        toggle->setButtonText (names[i]);
        toggle->getProperties().set ("channelIndex", i);
        toggle->setVisible (true);
    }

    // Called directly because the number of toggles can change while the bounds stay the same, and
    // then JUCE would not call it.
    resized();
}

void StyledAudioDeviceSelector::ChannelGridContent::resized()
{
    const auto n = toggles.size();

    // Two columns, filled row by row: toggle 3 lands at x 201, y 30, beside toggle 2 at x 0.
    for (int i = 0; i < n; ++i)
        toggles[i]->setBounds ((i % 2) != 0 ? 201 : 0, (i / 2) * 30, 144, 24);

    // The last row has no gap below it: 5 toggles take 3 rows, 3 * 30 - 6 = 84. Setting the size
    // from within resized() ends after one more pass, as an unchanged size does not trigger it
    // again.
    setSize (396, n < 1 ? 0 : ((n + 1) / 2) * 30 - 6);
}

//==================================================================================================
StyledAudioDeviceSelector::StyledAudioDeviceSelector (AudioDeviceManager& manager, int limit, SettingsLookAndFeel& look,
                                                      PropertySet* settingsToUse,
                                                      std::function<void (const String&)> onMessage)
    : deviceManager (manager),
      outputChannelLimit (jmax (1, limit)),
      settingsLookAndFeel (look),
      meter (manager),
      outputGrid (look, false),
      inputGrid (look, true),
      onDeviceMessage (std::move (onMessage)),
      settings (settingsToUse)
{
    setLookAndFeel (&settingsLookAndFeel);
    setOpaque (false);

    for (int row = 0; row < 6; ++row)
    {
        auto& label = labels[row];
        label.setText (rowTexts[row], dontSendNotification);
        label.setInterceptsMouseClicks (false, false);
        label.setColour (Label::textColourId, paletteText);
        label.setFont (makeMediumFont (15.0f));
        label.setJustificationType (Justification::centredLeft);
        label.setBounds (16, rowY[row], 132, 32);
        addAndMakeVisible (label);
    }

    for (auto* box : { &sampleRateBox, &bufferSizeBox, &outputDeviceBox, &inputDeviceBox })
    {
        box->setLookAndFeel (&settingsLookAndFeel);
        box->setColour (ComboBox::backgroundColourId, paletteField);
        box->setColour (ComboBox::textColourId, Colours::white);
        box->setColour (ComboBox::outlineColourId, Colours::transparentBlack);
        box->setColour (ComboBox::focusedOutlineColourId, paletteAccent);
        attachHoverAnimator (*box);
        addAndMakeVisible (box);
    }

    // Wraps an edit of the setup into an onChange handler. The edit returns false when the box has
    // no valid selection, and then nothing is applied; the refreshing check keeps programmatic
    // updates from reopening the device.
    const auto setupWith = [this] (auto change)
    {
        return [this, change]
        {
            if (refreshing)
                return;

            auto setup = deviceManager.getAudioDeviceSetup();

            if (change (setup))
                applySetup (setup);
        };
    };

    // Item ids are the rates in Hz themselves, so id 48000 means 48000 Hz, and 0 means that
    // nothing is selected. The buffer size box uses its ids the same way.
    sampleRateBox.onChange = setupWith ([this] (AudioDeviceManager::AudioDeviceSetup& setup)
    {
        setup.sampleRate = sampleRateBox.getSelectedId();
        return sampleRateBox.getSelectedId() > 0;
    });
    bufferSizeBox.onChange = setupWith ([this] (AudioDeviceManager::AudioDeviceSetup& setup)
    {
        setup.bufferSize = bufferSizeBox.getSelectedId();
        return bufferSizeBox.getSelectedId() > 0;
    });
    outputDeviceBox.onChange = [this] { deviceChosen (false); };
    inputDeviceBox.onChange = [this] { deviceChosen (true); };

    testButton.setLookAndFeel (&settingsLookAndFeel);
    attachHoverAnimator (testButton);
    testButton.onClick = [this] { deviceManager.playTestSound(); };
    addAndMakeVisible (testButton);

    meter.setLookAndFeel (&settingsLookAndFeel);
    addAndMakeVisible (meter);

    for (auto [viewport, grid] : { std::pair { &outputViewport, &outputGrid }, std::pair { &inputViewport, &inputGrid } })
    {
        // The grids are members, so the viewport must not take ownership of them.
        viewport->setViewedComponent (grid, false);
        viewport->setScrollBarsShown (true, false);
        viewport->setLookAndFeel (&settingsLookAndFeel);
        addAndMakeVisible (viewport);
        grid->onToggle = [this] (int channel, bool isInput) { channelToggled (channel, isInput); };
    }

    deviceManager.addChangeListener (this);
    refresh();
}

StyledAudioDeviceSelector::~StyledAudioDeviceSelector()
{
    // Comes first so that no change message can start a refresh on a half-dismantled selector.
    deviceManager.removeChangeListener (this);

    for (auto* c : std::initializer_list<Component*> { &meter, &testButton, &sampleRateBox, &bufferSizeBox, &outputDeviceBox,
                                                       &inputDeviceBox, &outputViewport, &inputViewport, this })
        c->setLookAndFeel (nullptr);

    // The grids are declared after the viewports and so are destroyed before them; the viewports
    // have to drop them here.
    outputViewport.setViewedComponent (nullptr, false);
    inputViewport.setViewedComponent (nullptr, false);
    onDeviceMessage = nullptr;
}

//==================================================================================================
AudioIODeviceType* StyledAudioDeviceSelector::currentType() const
{
    const auto& types = deviceManager.getAvailableDeviceTypes();

    for (auto* type : types)
        if (type->getTypeName() == deviceManager.getCurrentAudioDeviceType())
            return type;

    // If no type matches the manager's current name, the first one stands in; with no types at all
    // this is null, which callers check for.
    return types.getFirst();
}

StringArray StyledAudioDeviceSelector::deviceNamesFor (AudioIODeviceType* type, bool isInput) const
{
    if (type == nullptr)
        return {};

    // A type with one combined device list is asked for its output names even for the input box,
    // so both boxes then offer the same entries.
    return type->getDeviceNames (type->hasSeparateInputsAndOutputs() && isInput);
}

void StyledAudioDeviceSelector::report (const String& message)
{
    // An empty message means success, so callers can pass on a result without testing it.
    if (message.isNotEmpty() && onDeviceMessage)
        onDeviceMessage (message);
}

void StyledAudioDeviceSelector::runPreferences()
{
    // A failed pass is not retried on the device manager's own change message: every failed
    // open sends one, and the retry would fail and report again without end.
    if (preferencesRunning || preferencesFailed)
        return;

    const ScopedValueSetter<bool> running (preferencesRunning, true);
    const auto error = VyxStandalonePluginHolder::applyDeviceSetup (deviceManager, settings, outputChannelLimit);
    // Stays set until applySetup tries a changed setup, which is what ends the cycle of failing
    // and being notified.
    preferencesFailed = error.isNotEmpty();
    report (error);
}

void StyledAudioDeviceSelector::refresh()
{
    // A nested call would rebuild the boxes while the outer one is still filling them.
    if (refreshing)
        return;

    const ScopedValueSetter<bool> inRefresh (refreshing, true);
    auto* type = currentType();

    // JUCE requires a scan before a type is asked for its device names, and updateDeviceBox asks
    // further down.
    if (type != nullptr)
        type->scanForDevices();

    // The pass may reopen the device, so the device pointer and the setup are fetched only after
    // it.
    runPreferences();

    auto* device = deviceManager.getCurrentAudioDevice();
    outputGrid.setChannelNames (device != nullptr ? device->getOutputChannelNames() : StringArray());
    inputGrid.setChannelNames (device != nullptr ? device->getInputChannelNames() : StringArray());

    const auto setup = deviceManager.getAudioDeviceSetup();

    // The toggles show the bits of the manager's setup, so a refused click does not stay visible
    // after a refresh.
    for (int i = 0; i < outputGrid.getNumToggles(); ++i)
        outputGrid.getToggle (i)->setOn (setup.outputChannels[i]);

    for (int i = 0; i < inputGrid.getNumToggles(); ++i)
        inputGrid.getToggle (i)->setOn (setup.inputChannels[i]);

    updateDeviceBox (outputDeviceBox, false);
    updateDeviceBox (inputDeviceBox, true);

    // Under JACK the server owns rate and buffer size: their single items say so.
    const String suffix = isJack (type) ? jackServerSuffix : "";

    sampleRateBox.clear (dontSendNotification);
    sampleRateBox.setTextWhenNothingSelected ("No sample rates");

    if (device != nullptr)
    {
        for (auto rate : device->getAvailableSampleRates())
        {
            const auto id = roundToInt (rate);

            // Rates are rounded to whole ids, so 44100.0 and 44100.2 would collide; the second is
            // skipped because ids in a ComboBox must be unique. It also reserves 0 for no
            // selection.
            if (id > 0 && sampleRateBox.indexOfItemId (id) < 0)
                sampleRateBox.addItem (String (id) + " Hz" + suffix, id);
        }

        sampleRateBox.setSelectedId (roundToInt (device->getCurrentSampleRate()), dontSendNotification);
    }

    bufferSizeBox.clear (dontSendNotification);
    bufferSizeBox.setTextWhenNothingSelected ("No buffer sizes");

    if (device != nullptr)
    {
        const auto offered = device->getAvailableBufferSizes();

        // Only sizes both in the fixed list and offered by the device become items.
        for (auto size : bufferSizes)
            if (offered.contains (size))
                bufferSizeBox.addItem (String (size) + " samples" + suffix, size);

        const auto current = device->getCurrentBufferSizeSamples();
        // A device running at a size outside the list, say 480, gets id 0 and leaves the box
        // without a selection.
        bufferSizeBox.setSelectedId (bufferSizeBox.indexOfItemId (current) >= 0 ? current : 0, dontSendNotification);
    }

    const auto hasOutputs = outputGrid.getNumToggles() > 0;
    const auto hasInputs = inputGrid.getNumToggles() > 0;
    outputViewport.setVisible (hasOutputs);
    labels[outputChannelsRow].setVisible (hasOutputs);
    inputViewport.setVisible (hasInputs);
    labels[inputChannelRow].setVisible (hasInputs);

    sampleRateBox.setEnabled (device != nullptr);
    bufferSizeBox.setEnabled (device != nullptr);
    testButton.setEnabled (device != nullptr);
    outputDeviceBox.setEnabled (outputDeviceBox.getNumItems() > 0);
    inputDeviceBox.setEnabled (inputDeviceBox.getNumItems() > 0);

    // setSize calls resized() only when the size really changes, so the layout is also run
    // explicitly.
    setSize (width, height);
    resized();
}

void StyledAudioDeviceSelector::updateDeviceBox (ComboBox& box, bool isInput)
{
    auto* type = currentType();
    const auto names = deviceNamesFor (type, isInput);
    const auto setup = deviceManager.getAudioDeviceSetup();
    const auto separate = type == nullptr || type->hasSeparateInputsAndOutputs();
    // A combined type has one device for both directions, and its name is taken from the output
    // field.
    const auto current = separate && isInput ? setup.inputDeviceName : setup.outputDeviceName;

    box.clear (dontSendNotification);
    box.addItemList (names, 1);
    box.setTextWhenNothingSelected (names.isEmpty() ? "No device" : "");
    // Ids start at 1, so the name at index 2 has id 3. A current device missing from the list
    // gives -1 + 1 = 0, which selects nothing.
    box.setSelectedId (names.indexOf (current) + 1, dontSendNotification);
}

// Builds one setup from both device boxes. inputBoxChanged says which box the user touched; it
// decides whose channels are reset and, for combined types, which box wins.
void StyledAudioDeviceSelector::deviceChosen (bool inputBoxChanged)
{
    if (refreshing)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    auto* type = currentType();
    const auto separate = type == nullptr || type->hasSeparateInputsAndOutputs();

    // With nothing selected the index is -1, for which StringArray returns an empty string; the
    // checks below then keep the name already in the setup.
    auto outName = deviceNamesFor (type, false)[outputDeviceBox.getSelectedItemIndex()];
    const auto inName = deviceNamesFor (type, true)[inputDeviceBox.getSelectedItemIndex()];

    if (! separate && inputBoxChanged)
        outName = inName;

    if (outName.isNotEmpty())
        setup.outputDeviceName = outName;

    if (separate)
    {
        if (inName.isNotEmpty())
            setup.inputDeviceName = inName;

        // Channel bits chosen for the old device may not fit the new one, so the changed side goes
        // back to default channels while the other side keeps its choice.
        if (inputBoxChanged)
            setup.useDefaultInputChannels = true;
        else
            setup.useDefaultOutputChannels = true;
    }
    else
    {
        // One device serves both directions here, so both names must match and both channel sets
        // start from the defaults.
        setup.inputDeviceName = setup.outputDeviceName;
        setup.useDefaultInputChannels = true;
        setup.useDefaultOutputChannels = true;
    }

    applySetup (setup, true);
}

void StyledAudioDeviceSelector::restoreRememberedInput()
{
    // Read before the preference pass: it would store the new device's default input as the one
    // the user picked for it last time.
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return;

    // Matching is by name; if nothing is stored or the device has no such input, the index is -1
    // and the defaults stay.
    const auto channel = device->getInputChannelNames().indexOf (VyxStandalonePluginHolder::loadLastInputName (deviceManager, settings));
    auto setup = deviceManager.getAudioDeviceSetup();

    // Avoids a needless reopen when the remembered input is already the only active one.
    if (channel < 0 || (setup.inputChannels.countNumberOfSetBits() == 1 && setup.inputChannels[channel]))
        return;

    setup.inputChannels.clear();
    setup.inputChannels.setBit (channel);
    // With the default flag left on, JUCE would replace the single bit with its own default
    // channels.
    setup.useDefaultInputChannels = false;
    report (VyxStandalonePluginHolder::openSetup (deviceManager, setup));
}

void StyledAudioDeviceSelector::channelToggled (int channelIndex, bool isInput)
{
    if (refreshing)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();

    if (isInput)
    {
        // Inputs behave like radio buttons: a click makes that channel the only one, and clicking
        // the active channel leaves it on.
        setup.inputChannels.clear();
        setup.inputChannels.setBit (channelIndex);
        setup.useDefaultInputChannels = false;

        if (auto* device = deviceManager.getCurrentAudioDevice())
        {
            const auto names = device->getInputChannelNames();

            // Stored by name because that is what restoreRememberedInput looks up when the device
            // is chosen again.
            if (isPositiveAndBelow (channelIndex, names.size()))
                VyxStandalonePluginHolder::saveLastInputName (deviceManager, settings, names[channelIndex]);
        }

        applySetup (setup);
        return;
    }

    setup.useDefaultOutputChannels = false;
    const auto active = setup.outputChannels.countNumberOfSetBits();

    if (! setup.outputChannels[channelIndex])
    {
        // With a limit of 2 and two outputs on, a click on a third is ignored; one of the others
        // has to be switched off first.
        if (active >= outputChannelLimit)
            return;

        setup.outputChannels.setBit (channelIndex);
    }
    else if (active > 1)
    {
        // Reached only with more than one output on, so the last active output cannot be switched
        // off.
        setup.outputChannels.clearBit (channelIndex);
    }

    applySetup (setup);
}

// The single path by which user changes reach the device. It tries the setup, falls back to the
// previous one if the open fails, and refreshes in either case so the controls show what is really
// in use.
void StyledAudioDeviceSelector::applySetup (const AudioDeviceManager::AudioDeviceSetup& setup, bool newDevice)
{
    const ScopedValueSetter<bool> inApply (applying, true);
    const auto previous = deviceManager.getAudioDeviceSetup();
    const auto hadDevice = deviceManager.getCurrentAudioDevice() != nullptr;

    if (! sameSetup (setup, previous))
    {
        // A new attempt earns a new preference pass, even if the last one failed.
        preferencesFailed = false;
        const auto error = VyxStandalonePluginHolder::openSetup (deviceManager, setup);

        if (error.isNotEmpty())
        {
            report (error);
            // Keeps the refresh below from running preferences on a device that did not open. The
            // flag is lifted again if the previous setup can be reopened.
            preferencesFailed = true;

            // A refused change leaves the guitar playing through the setup that worked.
            if (hadDevice && VyxStandalonePluginHolder::openSetup (deviceManager, previous).isEmpty())
                preferencesFailed = false;
        }
        else
        {
            if (newDevice)
                restoreRememberedInput();

            // refresh() would run the pass again, but if this one fails the flag blocks the
            // second, so the error is reported once.
            runPreferences();
        }
    }

    refresh();
}

void StyledAudioDeviceSelector::changeListenerCallback (ChangeBroadcaster*)
{
    // While a setup is being applied the refresh at its end covers the change, and refreshing
    // midway would show an intermediate state.
    if (! applying)
        refresh();
}

//==================================================================================================
void StyledAudioDeviceSelector::resized()
{
    const auto w = getWidth();

    sampleRateBox.setBounds (160, 16, w - 176, 32);
    bufferSizeBox.setBounds (160, 56, w - 176, 32);
    // At the usual width of 580 the box ends at 458 and the test button starts at 486. The minimum
    // of 120 keeps the box usable when the width is small.
    outputDeviceBox.setBounds (160, 96, jmax (120, w - 282), 32);
    testButton.setBounds (w - 94, 96, 78, 32);
    outputFrame = { 160, 136, jmax (0, w - 176), 144 };
    // Inset by 8 on all sides of the frame, so the scrolling toggles do not paint over its rounded
    // outline.
    outputViewport.setBounds (168, 144, jmax (0, w - 192), 128);
    inputDeviceBox.setBounds (160, 288, jmax (120, w - 314), 32);
    meter.setBounds (w - 126, 292, 110, 24);
    inputFrame = { 160, 328, jmax (0, w - 176), 144 };
    inputViewport.setBounds (168, 336, jmax (0, w - 192), 128);
}

void StyledAudioDeviceSelector::paint (Graphics& g)
{
    g.setColour (paletteText.withAlpha ((uint8) 0x80));

    // The half-unit offset centres the 1-unit stroke on whole pixels at scale 1, which keeps the
    // outline sharp and inside the frame.
    for (auto frame : { outputFrame, inputFrame })
        if (frame.getWidth() >= 1 && frame.getHeight() >= 1)
            g.drawRoundedRectangle ((float) frame.getX() + 0.5f, (float) frame.getY() + 0.5f,
                                    (float) jmax (0, frame.getWidth() - 1), (float) jmax (0, frame.getHeight() - 1), 8.0f, 1.0f);
}

} // namespace juce::vyxqor_standalone
