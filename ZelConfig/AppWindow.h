#pragma once
// The program's only window: it hosts the browser that shows the pages of the
// "UI" folder, runs the user interface from one 30 ms timer, and is the object
// on which all page code runs. The page code lives in the AppWindow*.cpp files,
// one file per page or tab; their declarations stand below in the same groups.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv4/core/PreciseTimer.h"
#include "qv4/core/Stopwatch.h"
#include "qv4/core/StringRef.h"
#include "qv4/nt/BeforeNavigateArgs.h"
#include "qv4/nt/INtWindowComponent.h"
#include "qv4/nt/NtHtmlElement.h"
#include "qv4/nt/NtWebBrowser.h"
#include "qv4/nt/NtWindow.h"
#include "ZelConfig/AppShutdown.h"
#include "ZelConfig/ApplyRecords.h"
#include "ZelConfig/ConfigurationWorker.h"
#include "ZelConfig/FormContents.h"
#include "ZelConfig/FormEditWatch.h"
#include "ZelConfig/InputField.h"
#include "ZelConfig/SelectField.h"
#include "ZelConfig/TableRowsWrite.h"
#include "ZelHost/AlgCfgBlock.h"
#include "ZelHost/DeviceModel.h"
#include "ZelHost/PeerDescriptor.h"

class RtcBlock;
class SecBlock;
class SimBlock;
class SrvBlock;
class TcpBlock;
class ZelConnection;
class ZelEndpoint;
struct FollowerEvent;
struct LinkCommand;

class AppWindow : public qv4::NtFrameWindow, public qv4::INtWindowComponent {
public:
    enum PageId : int32_t {
        PageNone = 0,
        PageMain = 1,
        PageLog = 2,
        PageEditDevice = 3,
        PageEditAlgo = 4,
        PageConnect = 5,
        PageModal = 6,
    };

    AppWindow();
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // ---- Window, timer and page dispatch
    // Posted by page code: redraw the connection and device tables; reload
    // every connection, redraw and write the configuration.
    static constexpr UINT WM_REDRAW_LISTS = WM_APP + 0x40;
    static constexpr UINT WM_RELOAD_CONNECTIONS = WM_APP + 0x41;
    // Posted by the configuration's thread: the load ended; the save asked
    // for by the close ended.
    static constexpr UINT WM_CONFIGURATION_LOADED = WM_APP + 0x42;
    static constexpr UINT WM_CONFIGURATION_SAVED_AT_CLOSE = WM_APP + 0x43;
    // The program version the main page shows.
    static constexpr int kVersionMajor = 1, kVersionMinor = 34, kVersionBuild = 30;

    void makeWindow();
    void handleMessage(qv4::NtWindowMessage& message) override;
    void onPageLoaded();
    bool onNavigate(qv4::BeforeNavigateArgs& args);
    void navigateToStartPage();
    void refreshLiveValues();
    // Fills the settings page from the device image: fields whose blocks
    // are read and still locked are filled, fields whose blocks are not read
    // (any more) are emptied and locked; the tabs and rows that depend on
    // the model are laid out again when a read header names another model.
    void refreshEditDeviceTabs();
    void onEditDeviceLoaded();
    void layoutEditDeviceTabs();
    // Runs refreshEditDeviceTabs, or the rule editor's or the device view's
    // equivalent, when the image of the active device changed what it holds
    // from the device.
    void followDeviceImage();
    // What a failed save left unread on the device shown is read again at
    // the user's pace, ahead of the background reads: the page refills
    // before the user presses again. Each block is asked for once per
    // failure; the device host's own re-reads go on should that read fail.
    void readAgainWhatSavesLeftUnread();
    bool confirm(const qv4::StringRef& text);
    bool centerWindow();
    bool centerWindow(HWND reference);
    void onTimerTick();
    void refreshPage();
    void pollDeviceEvents();
    // One event of each connection; true when there was any.
    bool handleDeviceEvents(const std::vector<std::shared_ptr<ZelConnection>>& connections);
    // The window closes once the connections ended the device work under
    // way and hold (AppShutdown); its ticks go on meanwhile, following what
    // they report.
    void beginClose();
    void closeOnceDeviceWorkEnded();
    // Every event the held connections reported is followed.
    void finishDeviceWork();
    void showCommonHeader();
    // Adds "n_a" to every locked field of the page whose id begins with
    // prefix (every element for an empty prefix) and removes it elsewhere;
    // a field the user changed loses the mark of a changed device value.
    static void forEachElementWithIdPrefix(const qv4::NtWebBrowser& browser, const qv4::StringRef& prefix);
    static void markUnavailable(const qv4::NtHtmlElement& element);
    // Every "conn_state_" N cell of the page gets the state of connection N.
    static void refreshConnectionStates(const qv4::NtWebBrowser& browser, const qv4::StringRef& prefix,
                                        AppWindow& window);

    // ---- Link commands
    void runLinkCommand(const LinkCommand& command);
    bool allowPageUrl(const std::wstring& url);

    // ---- Device events, active device and write status
    void onDeviceEvent(const qv4::StringRef& event, const std::shared_ptr<ZelConnection>& connection);
    void setActiveDevice(uint32_t endpointId);
    void onHeaderReceived(const std::shared_ptr<ZelConnection>& connection, uint8_t address);
    // The status of a settings write follows the whole apply: beginWrite
    // shows it as saving, closeWrite queues behind the apply's writes the
    // marker whose return shows success, and the apply's first failure
    // shows its text at once and ends it. Each apply keeps its own status
    // on the page of the device where it was made; results from other
    // applies, or from other connections, leave it alone.
    void beginWrite(const qv4::StringRef& buttonId);
    void closeWrite(const std::shared_ptr<ZelConnection>& connection);
    // After a write that succeeded, the page where it was made goes to url.
    void leavePageAfterWrite(const std::wstring& url);
    // The apply being made moves its device from one place to another, as
    // the status line names them ("по адресу Modbus 18"): where the device
    // answers is said when the answer to the moving write was lost.
    void describeMove(const std::wstring& before, const std::wstring& after);
    // A write of that button is pending on the page shown.
    bool isWritePending(const qv4::StringRef& buttonId) const;
    // The apply being made ends with code (0: success, once all it queued
    // has come back) without waiting for a device.
    void endWrite(int code);
    // The apply being made ends as failed, for the reason given.
    void failWrite(const qv4::StringRef& reason);
    void onWriteResult(const std::shared_ptr<ZelConnection>& connection, int code);
    // Where a device answers whose moving write's answer was lost.
    enum class MoveLookup
    {
        Moved,
        Stayed,
        Silent,
    };
    void onMovedWriteLookup(const std::shared_ptr<ZelConnection>& connection, MoveLookup found);
    void onWriteMarker(const std::shared_ptr<ZelConnection>& connection, const std::string& event);
    // Ends, as failed, every apply whose connection is closed or closing.
    void endStrandedWrites();
    // The device's entry was removed: its applies end unseen.
    void dropDeviceApplies(int32_t endpointId);
    // The page just loaded shows the last outcome of each of its applies,
    // or that it is still pending.
    void showWriteStatuses();
    // The save of that button was refused before anything was written: by
    // the form's own checks, or for the reason given.
    void refuseWrite(const qv4::StringRef& buttonId);
    void refuseWrite(const qv4::StringRef& buttonId, const qv4::StringRef& reason);
    ApplyPlace currentApplyPlace() const;
    void showWritePending(const std::wstring& buttonId);
    // Ends the apply with its outcome, kept for the apply's page and shown
    // when that page is shown.
    void showWriteOutcome(ApplyRecord& apply, bool succeeded, const std::wstring& text);
    void showKeptResult(const ApplyRecord& apply);
    // A status shown beside a button stands while it is true: it goes once
    // the user changed the form it is about (or the button's next save
    // replaces it). Each shown result is watched from when it is shown.
    void watchStatus(const std::wstring& buttonId);
    void followWriteStatuses();
    void clearStatus(const std::wstring& buttonId);

    // ---- Saves that wait for a save moving the device (AppWindowHeldSaves)
    // A save button pressed: the save runs now, or waits while a save of the
    // device that moves it is pending.
    void pressSave(const std::wstring& button);
    void runSave(const std::wstring& button);
    bool isDeviceMoving(int32_t endpointId) const;
    void runHeldSaves();
    void moveHeldSaves(int32_t oldEndpointId, int32_t newEndpointId);
    void dropHeldSaves(int32_t endpointId);
    // The page just loaded shows the saves that wait on it as pending.
    void showHeldSaves();
    // The part of the page whose fields a button's save reads; null for a
    // button whose result no field of the page is about.
    static const wchar_t* formOfButton(const std::wstring& buttonId);

    // ---- Following a device to its new address
    // Every device event passes here first.
    void followMovedDevice(const std::string& event, const std::shared_ptr<ZelConnection>& connection);
    // The device of oldEndpointId is now the one of newEndpointId: its page,
    // its applies and its results go with it.
    void onDeviceMoved(int32_t oldEndpointId, int32_t newEndpointId);
    // The user removed the device's entry: its pending move and follow end
    // with it, and nothing brings it back but a scan that finds the device.
    void removeDevice(ZelConnection& connection, uint8_t address);
    void activateFollowedDevice();
    // The active device, being given the network address host:port by the
    // save of block (TcpBlock or SrvBlock), gets an entry on the connection
    // there once it took that save.
    void expectNetworkMove(const std::shared_ptr<ZelConnection>& from, const std::string& host, int32_t port,
                           uint16_t block);
    void onNetworkSettingsTaken(const FollowerEvent& taken, const std::shared_ptr<ZelConnection>& from);
    // The device at address will answer at another speed than its line's:
    // its reset page or its identifiers save says so.
    void onLineSpeedChanged(const FollowerEvent& changed, const std::shared_ptr<ZelConnection>& connection);

    // ---- Main page
    void renderConnectionsTable();
    void renderDevicesTable();
    void renderUptime();
    void connectionStateText(const qv4::NtHtmlElement& element, uint32_t connectionId);
    // A "conn_state_" cell, by the number its id ends with.
    void connectionStateCell(const qv4::NtHtmlElement& element, const std::wstring& idNumber);
    void renderDeviceRow(std::wstring& html, int32_t endpointId, const PeerDescriptor& peer, int alarms);
    // The parts of the main page as it loads; none on another page.
    void findMainPageParts();
    // The 250 ms refresh of the main page: its connection states, the
    // uptime, and the rows of a list too long for one drawing. The main
    // page shows no device values and no fields, and no walk goes past its
    // device rows.
    void refreshMainPageStates();

    // ---- Connection page
    void onConnectPageLoaded(const std::wstring& url);
    void renderKnownDevices();
    // True when the URL was one of the page's own commands.
    bool onConnectPageNavigate(const std::wstring& url);
    void applyEthernetConnection();
    void applyRtuConnection();
    void takeOverConnection(const std::shared_ptr<ZelConnection>& replaced, ZelConnection& replacement);
    // Drops the replaced connection, returns to the main page and reloads.
    void finishConnectionApply(const wchar_t* logLine);

    // ---- Form fields of the settings tabs
    // Device-backed fields stay locked (an <input> read-only, a <select>
    // disabled) until the device's data fills them once; from then on they
    // belong to the user. When their block is read again, the user's edit
    // stays unless the device's value changed (KeptEdits.h). A field id
    // names the first element with that id.
    const DeviceModel& activeDeviceModel() const;
    int activeModelFlags() const;
    bool isChecked(const qv4::StringRef& id) const;
    std::wstring selectValue(const qv4::StringRef& id) const;
    void setChecked(const qv4::StringRef& id, bool checked);
    void setFieldValue(const qv4::StringRef& id, const qv4::StringRef& text);
    void setFieldInt(const qv4::StringRef& id, int value);
    void clearAndLockField(const qv4::StringRef& id);
    // Unlocks the field as it is, for the page to fill it.
    void unlockField(const qv4::StringRef& id);
    void clearAndLockInput(const qv4::StringRef& id);
    // Makes the element the editor of device string n ("strf_<n>"), locked.
    void initStringField(const qv4::NtHtmlElement& element, int n);
    bool writeStringField(int n);
    // Posts the field's text as the device string its id names; false for a
    // locked field, a foreign id or a device without connection.
    bool writeStringFromField(const InputField& field);
    // Posts the text of each string field the user can edit (unlocked);
    // false at the first one the writer refused. A locked field holds
    // nothing of the user's and posts nothing.
    bool writeEditedStrings(const std::vector<int>& strings);
    // The fields of a tab laid out anew: emptied and locked, with nothing
    // kept of what they showed before.
    void clearAndLockFields(const std::vector<std::wstring>& ids);
    // The fields come from the block (first register): while it is not read
    // they are empty and locked, and when it was read anew since they were
    // filled (it was unread in between) they are emptied and locked again,
    // for the refresh to fill them with the device's values. True when the
    // block is read.
    bool followBlock(uint16_t firstRegister, const std::vector<std::wstring>& ids);
    // The checks a save makes before it posts anything; each puts its reason
    // into the button's status when it refuses. The form's blocks (first
    // registers) must all be read from the device; no "strf_" field may hold
    // the user's edit locked, waiting for its string to be read again; the
    // unlocked ones must fit their slots (a field that does not is marked).
    bool checkBlocksRead(const qv4::StringRef& buttonId, const std::vector<uint16_t>& firstRegisters);
    static constexpr const wchar_t* kNotReadText = L"Настройки устройства ещё не прочитаны";
    void refuseUnreadWrite(const qv4::StringRef& buttonId);
    bool checkStringFields(const qv4::StringRef& buttonId, const std::vector<int>& strings);
    // For a form of strings alone: some string must be read, else it holds
    // nothing of the device's to save.
    bool checkAnyStringRead(const qv4::StringRef& buttonId, const std::vector<int>& strings);
    // Posts the writes of a save, which post runs: under the device's lock,
    // so that the blocks it is built on (first registers, and the header)
    // cannot turn unread between the check made here and the writers' own.
    // A block not read ends the save as failed before anything is posted;
    // a writer that posts nothing (post gives false) ends it as failed too.
    // Otherwise the save stays pending until its writes came back. True when
    // every write was posted.
    bool postWrites(const qv4::StringRef& buttonId, const std::vector<uint16_t>& firstRegisters,
                    const std::function<bool(ZelConnection&)>& post);

    // ---- Device data cells

    // ---- Device view page
    void onDeviceViewPageLoaded();
    void showDeviceInfo();
    // Draws the information block and the rules again from the image, so
    // that what turned unread (a restart, a reset, a move) shows no data.
    void followDeviceView();
    void drawDeviceState();
    void drawEventLog();
    void requestDeviceLog();

    // ---- Alarm-rule editor and list
    void onAlgoPageLoaded();
    void bindAlgorithmForm();
    void fillAlgorithmForm();
    // Reads and validates the form into block, which keeps what the form
    // does not show; marks the bad fields. True when the rule may be written.
    bool readAlgorithmForm(AlgCfgBlock& block);
    void applyAlgo();
    // The rule index of the editor's link names one of the model's rules.
    bool isEditedRuleIndexValid() const;
    // The inputs list follows the device as the device view's does: inputs
    // read after the page opened join it. The chosen input stays chosen;
    // while none is, the rule's own input is chosen once its row is there.
    // (A row whose value cell has no id names no input and is not kept.)
    void refreshAlgorithmInputs();
    // The form waits, locked, until the edited rule is read from the device,
    // and goes back to waiting while it is not.
    void followEditedRule();
    void lockAlgorithmForm(bool locked);
    void giveBackRuleEdits();
    // The form's fields that show the rule (the inputs list aside): texts,
    // check boxes, the output select and the radio buttons.
    void forEachRuleField(const std::function<void(const qv4::NtHtmlElement&)>& each);
    void markSelectedRegister(uint16_t key);
    uint16_t selectedRegister();
    void drawAlgorithmList(bool editable);
    void redrawPageAlgorithmList();
    void drawAlgorithmRow(bool editable, int index);
    void updateAlgorithmRowState(int index);
    void updateAlgorithmStates();
    static std::wstring triggerTimeText(const ZelEndpoint& endpoint, int index);

    // ---- Identifiers and clock tab
    void initIdentifiersTab();
    void updateIdentifiersTab();
    void applyIdentifiers();
    void updateRtcText();
    // The device clock from the PC's local time; or the PC's date and hour
    // with the given minute and second.
    void syncDeviceClock();
    void setDeviceClock(uint8_t minute, uint8_t second);
    void writeDeviceClock(const RtcBlock& clock);

    // ---- Inputs and outputs tab
    void initInputsTab();
    void showInputSettings();
    void applyPins();
    void applyOutputs();

    // ---- Ethernet and servers tab
    void initEthernetTab();
    void updateEthernetTab();
    // The page shows the settings of that server mode (none for a mode
    // without a server of its own).
    void showServerSettings(uint8_t mode);
    // The readers validate and mark the whole form. With a block they start
    // from its bytes and store the result in it only when all is valid;
    // without one they only refresh the marks.
    bool readNetworkSettings(TcpBlock* block);
    bool readServerSettings(SrvBlock* block);
    void applyEthernet();

    // ---- Security and SIM tabs
    void initSecurityTab();
    void updateSecurityTab();
    bool readSecurityForm(SecBlock* block);
    void applySecurity();
    void initSimTab();
    void updateSimTab();
    // As the Ethernet readers: validates and marks, stores only when valid.
    bool readSimSettings(SimBlock* block);
    void applySim();
    // The modem's live state on the SIM tab.
    void updateSimStatus();

    // ---- Factory reset tab and progress page
    void showFactoryIdentity();
    void showCurrentIdentity();
    void confirmReset(bool factory);
    void onModalPageLoaded(const qv4::StringRef& url);
    // The events of the page's own reset, from its connection, between the
    // start of the reset and its end; the others change nothing.
    void onResetProgress(const qv4::StringRef& event, const std::shared_ptr<ZelConnection>& connection);
    // The factory block is read: the reset goes out unless its factory
    // place is taken, which the page then says.
    void postFactoryReset(ZelConnection& connection);
    // True, with the reason shown on the reset tab, when a reset of the
    // active device to its factory settings (all of them when full) would
    // land on another device's place.
    bool refuseTakenFactoryPlace(bool full);
    void showResetFailure();
    // The connection of the page's reset is gone: the page ends, leading
    // back to the main page.
    void endStrandedReset();
    bool isResetRunning() const { return !m_resetRun.ended; }
    // The reset device went back to connection settings never read: the
    // progress page says it may answer elsewhere and offers the scan.
    void showLostDevice(uint8_t address, const std::shared_ptr<ZelConnection>& connection);

    // ---- Configuration file
    // Starts loading the file on the configuration's thread; the window
    // answers meanwhile, its title saying that it loads.
    void loadConfigurationOrDefaults(const qv4::StringRef& path);
    // Saves the program's edits on the configuration's thread.
    void saveConfigurationLater();
    // fileConnections: as ConfigurationWorker posts it.
    void onConfigurationLoaded(int start, std::size_t fileConnections);
    // The close waits for its save: the window ends once the save landed,
    // or the user gave it up.
    void closeAfterSave();
    void onSavedAtClose(std::uint32_t systemError, bool failed);
    ConfigurationWorker& configurationWorker();

private:
    // Tests look at the fields through this one class of theirs.
    friend class AppWindowTestAccess;

    // Cached fields of edit_algo.html.
    InputField m_thrOn, m_thrOff, m_rangeMin, m_rangeMax, m_time1, m_time2, m_minTimeOn, m_minTimeOff;
    SelectField m_output;
    InputField m_message;

public:
    qv4::NtWebBrowser m_ie;

private:
    bool m_started = false;
    int32_t m_activeEndpointId = 0;
    int32_t m_connectionsDrawn = 0;
    int32_t m_alarmCount = 0;
    // The main page's parts, found once as it loads (a lookup by id would
    // walk every device row before the uptime), and the rows drawn in its
    // two tables.
    struct MainPageParts {
        qv4::NtHtmlElement connections;
        qv4::NtHtmlElement devices;
        qv4::NtHtmlElement uptime;
        TableRowsWrite connectionRows;
        TableRowsWrite deviceRows;
    };
    MainPageParts m_mainPage;
    AlgCfgBlock m_editedAlgorithm;
    int32_t m_editedAlgorithmIndex = -1;
    PageId m_pageId = PageNone;
    int32_t m_connectKind = 0;
    int32_t m_connectIndex = 0;
    SelectField m_comList, m_baudRate;
    InputField m_ipAddr, m_ipPort;
    qv4::PreciseTimer m_stateTimer;
    qv4::PreciseTimer m_liveTimer;
    std::wstring m_configPath;
    std::unique_ptr<ConfigurationWorker> m_configuration;
    // The style sheet of the pages; the loaded file's once the load ended.
    std::string m_pageStyle;
    bool m_closing = false;
    ConnectionsHold m_connectionsHold;
    // The settings applies: those whose outcome is still to come, and the
    // last outcome of each button.
    ApplyRecords m_applies;
    // The results shown on the page, by button, and what the user did since.
    std::map<std::wstring, FormEditWatch> m_statusWatches;
    // The saves waiting for a save that moves their device: where and by
    // which button each was pressed, and what its form held then.
    struct HeldSave {
        ApplyPlace place;
        std::wstring button;
        FormContents contents;
        // From when no save moving the device was pending any more.
        qv4::Stopwatch sinceMoveEnded;
    };
    std::vector<HeldSave> m_heldSaves;
    bool failedBefore(const HeldSave& held) const;
    // The active device, followed to a new entry whose header is not read
    // yet; 0 when none.
    int32_t m_followedEndpointId = 0;
    // Devices being given a new network address: once the device on that
    // connection and address takes the save of block, it gets an entry on
    // the connection to host:port.
    struct NetworkMove {
        int32_t endpointId;
        int32_t connectionId;
        uint8_t address;
        std::string host;
        int32_t port;
        uint16_t block;
    };
    std::vector<NetworkMove> m_networkMoves;
    // The reset that the progress page started: its device and connection,
    // the marker that comes back just before it begins, and whether it began
    // and ended. A reset to the factory connection settings is posted only
    // once its marker is back (its factory block was read before it) and
    // the factory place is free: mode holds it till then.
    struct ResetRun {
        int32_t connectionId = 0;
        int32_t endpointId = 0;
        std::string startMarker;
        bool started = false;
        bool ended = true;
        int32_t mode = 0;
        // Where a reset to the factory connection settings asks the device
        // afterwards, as the page names it; empty for the other resets.
        std::wstring factoryPlace;
    };
    ResetRun m_resetRun;
    uint32_t m_resetRuns = 0;
    // The image the settings page or the rule editor was last filled from;
    // and the model the settings page was laid out for.
    struct ShownImage {
        int32_t endpointId = 0;
        uint32_t revision = 0;
        bool headerRead = false;
    };
    ShownImage m_shownImage;
    const DeviceModel* m_settingsModel = nullptr;
    // The read revision of the rule the editor's form was filled from; 0
    // while the form waits for the rule.
    uint32_t m_editedAlgorithmReadAt = 0;
    // The device's rule the form was last filled from, and the input chosen
    // in the inputs list: the rule's own, or the user's choice.
    std::optional<AlgCfgBlock> m_ruleFilledFrom;
    uint16_t m_chosenRuleInput = AlgCfgBlock::kNoInput;
    // The blocks left unread by failed saves that the page asked for
    // (ConfigBlockMask), on that device.
    struct RereadsAsked {
        int32_t endpointId = 0;
        int mask = 0;
    };
    RereadsAsked m_rereadsAsked;
    // The rows of the rule list drawn: the rules of the model it was drawn for.
    int32_t m_algorithmRowsDrawn = 0;
};
