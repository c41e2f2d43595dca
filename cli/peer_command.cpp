// tolvane-cli peer: a headless launcher in the net group, on the same logic as the window.
//
// It joins the group (by LAN broadcast, or through one member given by address or host name) and reports on stdout,
// one JSON object per line, flushed at once, each with "event" and "t" (milliseconds since the start):
//   started (with "wall": milliseconds since 1970 at the start, and the ports actually used), joined, left,
//   member_joined / member_left / member_changed (name, class, ip, service_port),
//   members (list: objects with name and ip; after every change of the list, once for changes that come together),
//   status (text: the status panel), message (from, text; "own" for this player's echoed line),
//   map_notice (from, map, size), map_requested (from, map, path: the file sent, or empty), map_stored (path, size),
//   map_refused (from, map, reason), map_current (path), launched (command_line, folder),
//   error (text: also every message box).
// It takes commands on stdin, one per line: members, rename NAME, leave, join, say TEXT, whisper NAME TEXT,
// notify [PATH], rock, play PATH, launch, lan, internet A.B.C.D, quit. The end of the input is quit.
// A bad command prints an error event and changes nothing.
//
// It serves map requests from its map folder like the window does, so a copy left running is a map server. Its
// record lives in memory only: nothing is saved.
#include "cli/commands.h"

#include "app/config_record.h"
#include "app/file_find.h"
#include "app/launcher.h"
#include "cli/json_lines.h"
#include "cli/stdin_lines.h"
#include "foundation/deferred_calls.h"
#include "foundation/main_loop.h"
#include "foundation/message_box.h"
#include "net/multi_timer.h"
#include "net/socket_primitives.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cli {

namespace {

using Json = nlohmann::json;

struct TPeerOptions {
    std::string Name = "New player";
    std::string Group = "GameDuke3d";
    std::string Class = "Launcher";
    uint16_t UdpPort = rv::C_LauncherUdpPort;
    uint16_t InfoPort = rv::C_LauncherInfoReplyPort;
    uint16_t ServicePort = rv::C_LauncherServicePort;
    std::string JoinIp;
    std::string JoinHost;
    uint16_t TimeOut = rv::C_NetGroupDefaultMsgTimeOut;
    std::string ConfigFile;
    // The launcher's own settings; unset ones keep the record's.
    std::optional<std::string> Maps, SharedSub, Map, Game, Ip, GamePort;
    bool NoFullScreen = false;
};

std::string IpText(int64_t MemberIpAddress) {
    return rv::WS_IpToStr(static_cast<rv::T_NumericIpAddress>(MemberIpAddress));
}

class TPeer : public rv::T_LauncherView {
public:
    int Run() {
        FEvents = TJsonLines(stdout);
        const auto wall = std::chrono::duration<double, std::milli>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        rv::StartMultiTimer();
        // Boxes from below the launcher (the game start's) are errors like the launcher's own.
        rv::SetMessageBoxHook([this](const std::string&, const std::string& Text, uint32_t) {
            Error(Text);
            return rv::idOK;
        });
        // As the window starts: the name, the map, then the group.
        FLauncher->E_NameExit();
        FLauncher->DisplayMapFileName();
        try {
            FLauncher->ApplyCfgR();
        } catch (const std::exception& e) {
            Error(e.what());
            Finish();
            return 2;
        }
        rv::T_CommsNetGroup* group = FLauncher->Comms();
        Emit("started", {{"wall", wall},
                         {"name", group->UnitId()},
                         {"udp_port", rv::CfgR->NetGroupCfgR.sT.UdpPort},
                         {"info_port", group->InfoReplyPort()}});
        try {
            group->UdpLink->CheckSocketInitialized();
        } catch (const std::exception& e) {
            Error(e.what());
        }
        if (rv::CfgR->NetGroupCfgR.sT.InfoReplyPort != 0 && group->InfoReplyPort() == 0)
            Error("no answer port could be opened from " + std::to_string(rv::CfgR->NetGroupCfgR.sT.InfoReplyPort) +
                  " on");
        Hook(*group);
        TStdinLines input([this](const std::string& Line) { Command(Line); }, [this] { Quit(); });
        const int rc = rv::RunMessageLoop();
        FClosing = true;
        rv::AsyncRemoveCallBackEvent(FMembersCall);
        Finish();
        return rc;
    }

    // --- the view ---

    void ShowMapFileName(const std::string&) override {}
    void ShowErrorBox(const std::string& Text) override { Error(Text); }
    bool ConfirmBox(const std::string&) override { return true; }
    // No dialog: the commands place the file they name.
    bool ChooseMapFile(const std::string&, std::string&) override { return false; }
    void ShowReOpenMenu(rv::T_ReOpenKind, const rv::T_ReOpenMenu&) override {}
    void EnableNotifyMap() override {}
    void ShowPlayerName(const std::string&) override {}
    void ShowStatus(const std::string& Text) override { Emit("status", {{"text", Text}}); }
    void ShowPlayers(const std::vector<rv::T_PlayerRow>&) override {} // the members event says it
    void AddChatLine(const std::string& From, const std::string& Text, bool Own) override {
        Json fields = {{"from", From}, {"text", Text}};
        if (Own) fields["own"] = true;
        Emit("message", fields);
    }
    void ClearChat() override {}
    void ShowPlayMode(bool) override {}
    bool EditNetGroupConfig(rv::T_NetGroupCfg& Cfg) override {
        Cfg.sT.HostIP = FInternetIp;
        return true;
    }
    void GroupJoined() override { Emit("joined"); }
    void JoinFailed(const std::string& Text) override { Error(Text); }
    void GroupLeft() override {
        Emit("left");
        // The list is emptied after this event when leaving, before it on an identity change.
        if (FLauncher->Comms() && FLauncher->Comms()->Members().Count() == 0) EmitMembers();
    }
    void CurrentMapShown(const std::string& Path) override { Emit("map_current", {{"path", Path}}); }
    void MapNoticeReceived(const std::string& From, const std::string& Map, int64_t Size) override {
        Emit("map_notice", {{"from", From}, {"map", Map}, {"size", Size}});
    }
    void MapRequested(const std::string& From, const std::string& Map, const std::string& Path) override {
        Emit("map_requested", {{"from", From}, {"map", Map}, {"path", Path}});
    }
    void MapStored(const std::string& Path, int64_t Size) override {
        Emit("map_stored", {{"path", Path}, {"size", Size}});
    }
    void MapRefused(const std::string& From, const std::string& Map, const std::string& Reason) override {
        Emit("map_refused", {{"from", From}, {"map", Map}, {"reason", Reason}});
    }
    void GameLaunched(const std::string& CommandLine, const std::string& Folder) override {
        Emit("launched", {{"command_line", CommandLine}, {"folder", Folder}});
    }

private:
    using TArgsCommand = void (TPeer::*)(const std::string& Args);
    enum class TArgs { None, Needed, Optional };
    struct TCommandEntry {
        TArgsCommand Run;
        TArgs Args;
    };

    const std::map<std::string, TCommandEntry>& Commands() {
        static const std::map<std::string, TCommandEntry> table = {
            {"members", {&TPeer::CmdMembers, TArgs::None}}, {"rename", {&TPeer::CmdRename, TArgs::Needed}},
            {"leave", {&TPeer::CmdLeave, TArgs::None}},     {"join", {&TPeer::CmdJoin, TArgs::None}},
            {"say", {&TPeer::CmdSay, TArgs::Needed}},       {"whisper", {&TPeer::CmdWhisper, TArgs::Needed}},
            {"notify", {&TPeer::CmdNotify, TArgs::Optional}}, {"rock", {&TPeer::CmdRock, TArgs::None}},
            {"play", {&TPeer::CmdPlay, TArgs::Needed}},     {"launch", {&TPeer::CmdLaunch, TArgs::None}},
            {"lan", {&TPeer::CmdLan, TArgs::None}},         {"internet", {&TPeer::CmdInternet, TArgs::Needed}},
            {"quit", {&TPeer::CmdQuit, TArgs::None}},
        };
        return table;
    }

    void Command(const std::string& Line) {
        if (FClosing || FQuitting) return;
        const size_t first = Line.find_first_not_of(" \t");
        if (first == std::string::npos) return; // blank lines are ignored
        const size_t end = Line.find_first_of(" \t", first);
        const std::string name = Line.substr(first, end == std::string::npos ? std::string::npos : end - first);
        std::string args;
        if (end != std::string::npos) {
            const size_t a = Line.find_first_not_of(" \t", end);
            if (a != std::string::npos) args = Line.substr(a, Line.find_last_not_of(" \t") - a + 1);
        }
        const auto it = Commands().find(name);
        if (it == Commands().end()) return Error("unknown command: " + name);
        if (it->second.Args == TArgs::Needed && args.empty()) return Error(name + ": an argument is needed");
        if (it->second.Args == TArgs::None && !args.empty()) return Error(name + " takes no argument");
        try {
            (this->*it->second.Run)(args);
        } catch (const std::exception& e) {
            Error(name + ": " + e.what());
        }
    }

    rv::T_CommsNetGroup& Group() { return *FLauncher->Comms(); }

    void CmdMembers(const std::string&) { EmitMembers(); }

    void CmdRename(const std::string& Name) { FLauncher->E_ChangeName(Name); }

    void CmdLeave(const std::string&) {
        if (!Group().ParticipatingInGroup()) return Error("leave: not in the group");
        Group().LeaveGroup();
        EmitMembers();
    }

    void CmdJoin(const std::string&) {
        if (Group().ParticipatingInGroup()) return Error("join: already in the group");
        Group().JoinGroup();
    }

    void CmdSay(const std::string& Text) { FLauncher->E_SendMessage(Text, false, -1); }

    // whisper NAME TEXT: the member of that name is the highlighted row; no such member, no highlighted row.
    void CmdWhisper(const std::string& Args) {
        const size_t space = Args.find_first_of(" \t");
        if (space == std::string::npos) return Error("whisper: a name and a text are needed");
        const std::string name = Args.substr(0, space);
        const std::string text = Args.substr(Args.find_first_not_of(" \t", space));
        int row = -1;
        const rv::T_NetGroupMemberList& members = Group().Members();
        for (int i = 0; i < members.Count() && row < 0; ++i)
            if (members.Item(i)->UnitId == name) row = i + 1; // under the header row
        FLauncher->E_SendMessage(text, true, row);
    }

    void CmdNotify(const std::string& Path) {
        if (!Path.empty()) {
            if (!rv::FileIsThere(Path)) return Error("Map file not found: " + Path);
            FLauncher->PlaceMapFileInDialog(Path);
            FLauncher->E_OpenMap(false);
        }
        if (!rv::FileIsThere(rv::CfgR->CurrentMapFileName))
            return Error("Map file not found: " + rv::CfgR->CurrentMapFileName);
        FLauncher->B_NotifyMapClick();
    }

    void CmdRock(const std::string&) { FLauncher->E_PlayMapClick(); }

    void CmdPlay(const std::string& Path) {
        FLauncher->PlaceMapFileInDialog(Path);
        FLauncher->E_SinglePlayMap(false);
    }

    void CmdLaunch(const std::string&) { FLauncher->Eb_LaunchDuke3d(); }

    void CmdLan(const std::string&) { FLauncher->M_LanPlayClick(); }

    void CmdInternet(const std::string& Address) {
        rv::T_NumericIpAddress ip = 0;
        if (!rv::WS_StrToIp(Address, ip) || ip == 0) return Error("internet: an address A.B.C.D is needed");
        FInternetIp = ip;
        FLauncher->M_InternetPlayClick();
    }

    void CmdQuit(const std::string&) { Quit(); }

    void Quit() {
        if (FClosing || FQuitting) return;
        FQuitting = true;
        const bool participating = Group().ParticipatingInGroup();
        FLauncher->E_CloseQuery();
        if (participating) EmitMembers();
        rv::ApplicationTerminate(0);
    }

    // The events the launcher does not take itself.
    void Hook(rv::T_CommsNetGroup& G) {
        FMembersCall = rv::AsyncRegisterCallBackEvent([this](int32_t) {
            FMembersPosted = false;
            EmitMembers();
        });
        G.OnMemberJoin = [this](rv::T_NetGroup*, rv::T_NetGroupMember* M) { MemberEvent("member_joined", *M); };
        G.OnMemberLeave = [this](rv::T_NetGroup*, rv::T_NetGroupMember* M) { MemberEvent("member_left", *M); };
        G.OnMemberInfoChanged = [this](rv::T_NetGroup*, rv::T_NetGroupMember* M) {
            MemberEvent("member_changed", *M);
        };
    }

    void MemberEvent(const char* Event, const rv::T_NetGroupMember& M) {
        Emit(Event, {{"name", M.UnitId},
                     {"class", M.ClassId},
                     {"ip", IpText(M.sT.MemberIpAddress)},
                     {"service_port", rv::LoWord(M.sT.isR.TcpIpServices)}});
        // The list once the changes that come together are made: a message naming a thousand members costs a
        // thousand events, not a thousand lists.
        if (!FMembersPosted) {
            FMembersPosted = true;
            rv::AsyncPostNotification(FMembersCall, 0);
        }
    }

    void EmitMembers() {
        Json list = Json::array();
        const rv::T_NetGroupMemberList& members = Group().Members();
        for (int i = 0; i < members.Count(); ++i) {
            if (const rv::T_NetGroupMember* m = members.Item(i))
                list.push_back({{"name", m->UnitId}, {"ip", IpText(m->sT.MemberIpAddress)}});
        }
        Emit("members", {{"list", list}});
    }

    void Error(const std::string& Text) { Emit("error", {{"text", Text}}); }

    void Emit(const char* Event, const Json& Fields = Json::object()) { FEvents.Emit(Event, Fields); }

    // The group's destructor lets messages flow; nothing may reach the commands meanwhile.
    void Finish() {
        FLauncher.reset();
        rv::SetMessageBoxHook({});
        rv::FinishMultiTimer();
        rv::WS_Finish();
    }

    std::unique_ptr<rv::T_Launcher> FLauncher = std::make_unique<rv::T_Launcher>(*this);
    TJsonLines FEvents{stdout}; // "t" counts from the start of Run
    rv::T_NumericIpAddress FInternetIp = 0; // the address the internet command gives the settings dialog
    bool FQuitting = false;
    int32_t FMembersCall = 0;    // the deferred call that shows the list
    bool FMembersPosted = false; // it is on its way
    bool FClosing = false;
};

// Fills CfgR from the configuration file or the options. False (with the reason on stderr) when they are unusable.
bool PrepareRecord(const TPeerOptions& O) {
    rv::CfgR = rv::MakeSmartStream<rv::T_ConfigRec>();
    rv::T_ConfigRec& rec = *rv::CfgR;
    if (!O.ConfigFile.empty()) {
        std::string reason;
        const rv::TCfgLoadStatus st = rv::LoadConfigFile(rec, O.ConfigFile, &reason);
        if (st != rv::TCfgLoadStatus::Loaded) {
            std::cerr << "tolvane-cli: cannot use the configuration file " << O.ConfigFile
                      << (st == rv::TCfgLoadStatus::Missing   ? " (it does not exist)"
                          : st == rv::TCfgLoadStatus::Damaged ? " (it is damaged)"
                          : reason.empty()                    ? " (it cannot be read)"
                                                              : " (it cannot be read: " + reason + ")")
                      << "\n";
            return false;
        }
    } else {
        rv::T_NetGroupCfg& cfg = rec.NetGroupCfgR;
        cfg.UnitId = O.Name;
        cfg.GroupId = O.Group;
        cfg.ClassId = O.Class;
        cfg.sT.UdpPort = O.UdpPort;
        cfg.sT.InfoReplyPort = O.InfoPort;
        cfg.sT.TcpIpServices = rv::MakeServices(O.ServicePort, 0);
        cfg.sT.MsgTimeOut = O.TimeOut;
        if (!O.JoinIp.empty()) {
            rv::T_NumericIpAddress ip = 0;
            if (!rv::WS_StrToIp(O.JoinIp, ip)) {
                std::cerr << "tolvane-cli: --join-ip needs an address A.B.C.D, not " << O.JoinIp << "\n";
                return false;
            }
            cfg.sT.HostIP = ip;
            cfg.sT.NetGroupSearchMethod = rv::ngsMemberIp;
        } else if (!O.JoinHost.empty()) {
            cfg.HostName = O.JoinHost;
            cfg.sT.NetGroupSearchMethod = rv::ngsMemberHostName;
        }
    }
    if (O.Ip) {
        rv::T_NumericIpAddress ip = 0;
        if (!rv::WS_StrToIp(*O.Ip, ip)) {
            std::cerr << "tolvane-cli: --ip needs an address A.B.C.D, not " << *O.Ip << "\n";
            return false;
        }
        rec.OurIpStr = *O.Ip;
    }
    if (O.Maps) rec.Duke3dMapFolder = *O.Maps;
    if (O.SharedSub) rec.Duke3dMultiPlayMaps = *O.SharedSub;
    if (O.Map) rec.CurrentMapFileName = *O.Map;
    if (O.Game) rec.Duke3dInstallFolder = *O.Game;
    if (O.GamePort) rec.GamePortStr = *O.GamePort;
    if (O.NoFullScreen) rec.sT.FullScreen = false;
    return true;
}

int RunPeer(const TPeerOptions& O) {
    if (!PrepareRecord(O)) {
        rv::CfgR.reset();
        return 2;
    }
    rv::SetCfgRSaver([](rv::T_ConfigRec&, std::string*) { return true; }); // in memory only
    int rc = 0;
    {
        TPeer peer;
        rc = peer.Run();
    }
    rv::SetCfgRSaver({});
    rv::CfgR.reset();
    return rc;
}

} // namespace

TCommand AddPeerCommand(CLI::App& App) {
    auto options = std::make_shared<TPeerOptions>();
    CLI::App* sub = App.add_subcommand("peer", "Join the net group as a headless launcher: JSON lines out, commands in");
    sub->add_option("--name", options->Name, "The player's name (UnitId)")->capture_default_str();
    sub->add_option("--group", options->Group, "The group (GroupId)")->capture_default_str();
    sub->add_option("--class", options->Class, "The kind of program (ClassId)")->capture_default_str();
    sub->add_option("--udp-port", options->UdpPort, "UDP port of the discovery broadcasts")->capture_default_str();
    sub->add_option("--info-port", options->InfoPort, "TCP port for answers and group messages")
        ->capture_default_str();
    sub->add_option("--service-port", options->ServicePort, "The first TCP service port: the players' sessions")
        ->capture_default_str();
    CLI::Option* ip = sub->add_option("--join-ip", options->JoinIp, "Join through the member at this address");
    CLI::Option* host = sub->add_option("--join-host", options->JoinHost, "Join through the member of this name");
    ip->excludes(host);
    sub->add_option("--timeout", options->TimeOut, "Time-out of a group message, seconds (MsgTimeOut)")
        ->capture_default_str();
    CLI::Option* config =
        sub->add_option("--config", options->ConfigFile, "Take all of these from a configuration record file");
    for (const char* other :
         {"--name", "--group", "--class", "--udp-port", "--info-port", "--service-port", "--timeout"})
        config->excludes(sub->get_option(other));
    config->excludes(ip);
    config->excludes(host);
    sub->add_option("--maps", options->Maps, "The map folder, searched and served (Duke3dMapFolder)");
    sub->add_option("--shared-sub", options->SharedSub,
                    "Sub-folder of the map folder for received maps (Duke3dMultiPlayMaps, default MpLanMaps)");
    sub->add_option("--map", options->Map, "The current multiplayer map (CurrentMapFileName)");
    sub->add_option("--game", options->Game, "The game's install folder (Duke3dInstallFolder)");
    sub->add_option("--ip", options->Ip, "This player's address for the game (OurIpStr)");
    sub->add_option("--game-port", options->GamePort, "The game's network port (GamePortStr, default 8500)");
    sub->add_flag("--no-fullscreen", options->NoFullScreen, "Start the game in a window");
    return {sub, [options] { return RunPeer(*options); }};
}

} // namespace cli
