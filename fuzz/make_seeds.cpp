// Writes the seed corpus of the fuzz targets: a few well-formed inputs under several option sets.
//   build/fuzz/fuzz/fuzz_make_seeds fuzz/corpus
#include "fuzz/fuzz_records.h"

#include "app/config_record.h"
#include "group/info_stream.h"
#include "group/net_group_records.h"
#include "group/player_messages.h"
#include "stream/zlib_framing.h"
#include "tests/group/synthetic_map.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Each seed is one leading control byte followed by the record's bytes. If the file cannot be
// opened, the seed is skipped without a word.
void Save(const std::string& Path, uint8_t First, rv::TMemoryStream& Body) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f) return;
    std::fputc(First, f);
    std::fwrite(Body.Memory(), 1, static_cast<size_t>(Body.Size()), f);
    std::fclose(f);
}

// A record as a seed of Target: as it is (control byte 0).
void SaveRecord(const std::string& Dir, const std::string& Target, const std::string& Name, rv::TRV_SmartStream& R) {
    rv::TMemoryStream body;
    R.SaveToStream(body);
    Save(Dir + "/" + Target + "/" + Name, 0, body);
}

void FillMember(rv::T_NetGroupMember& M, uint8_t Last, const std::string& UnitId) {
    // Last becomes the top byte of the address, so the seeded members differ only there.
    M.sT.MemberIpAddress = rv::MemberIpOf(0x0001A8C0u | (static_cast<uint32_t>(Last) << 24));
    // For example, Last 5 gives 0x050A0F14 and Last 6 gives 0x060C1218, so every member's session
    // id is distinct.
    M.sT.isR.SessionId = 0x01020304u * Last;
    M.sT.isR.InfoReplyPort = 53796;
    M.sT.isR.TcpIpServices = 53797;
    M.ClassId = "Launcher";
    M.UnitId = UnitId;
}

// Each record is saved, then changed, then saved again, so one object yields several seeds of
// growing content.
void RecordSeeds(const std::string& Dir) {
    auto cfg = rv::MakeSmartStream<rv::T_ConfigRec>();
    SaveRecord(Dir, "config_record", "defaults", *cfg);
    cfg->sT.Mainltwh = {10, 20, 640, 480};
    cfg->sT.LaunchCount = 9;
    cfg->Duke3dInstallFolder = "C:\\Games\\Duke3d";
    cfg->CurrentMapFileName = "C:\\Maps\\caf\xe9.map";
    cfg->OurIpStr = "192.168.1.5";
    cfg->NetGroupCfgR.UnitId = "Alice";
    cfg->NetGroupCfgR.sT.NetGroupSearchMethod = rv::ngsMemberIp;
    cfg->MsgTextList = {"gg", "", "ready?"};
    cfg->MpMapReOpenList = {"C:\\Maps\\a.map"};
    cfg->SpMapReOpenList = {"x"};
    SaveRecord(Dir, "config_record", "filled", *cfg);

    auto group = rv::MakeSmartStream<rv::T_NetGroupInfoR>();
    FillMember(group->LocalMember, 5, "Bob");
    // Saved before any member is added. The next seed then holds the same local member plus
    // members 6 and 7.
    SaveRecord(Dir, "net_group_info", "no_members", *group);
    for (uint8_t i = 6; i < 8; ++i) {
        auto m = rv::MakeSmartStream<rv::T_NetGroupMember>();
        FillMember(*m, i, "member" + std::to_string(i));
        group->Members.Add(std::move(m));
    }
    SaveRecord(Dir, "net_group_info", "members", *group);

    auto info = rv::MakeSmartStream<rv::T_UpdInfoStream>();
    SaveRecord(Dir, "info_stream", "empty", *info);
    info->SetUniqueIdStr("GameDuke3d~Launcher~Bob");
    info->sT.isR.InfoReplyPort = 53796;
    SaveRecord(Dir, "info_stream", "search", *info);
    info->sT.TransmissionType = rv::ttInfoReply;
    // The reply carries the whole group record, with its two members, inside the info stream's
    // application data.
    group->SaveToStream(info->AppDataStream);
    SaveRecord(Dir, "info_stream", "reply", *info);

    // The player packets feed two targets: the record alone and the group's receive dispatch.
    auto SavePacket = [&Dir](const std::string& Name, rv::TRV_SmartStream& R) {
        SaveRecord(Dir, "lg_comm", Name, R);
        SaveRecord(Dir, "comms_dispatch", Name, R);
    };
    auto packet = rv::MakeSmartStream<rv::T_LgCommStream>();
    // These two type numbers are set with no item filled, so the seeds hold only the packet's bare
    // framing.
    for (uint16_t type : {0, 7}) {
        packet->SetStreamItemType(type);
        SavePacket("type_" + std::to_string(type), *packet);
    }
    packet->SetStreamItemType(rv::ccCmdWithParam);
    packet->ItemAs<rv::T_LgCommCmdWithParam>()->Param = 42;
    SavePacket("param", *packet);
    packet->SetStreamItemType(rv::ccMessage);
    packet->ItemAs<rv::T_LgCommMessage>()->MsgText = {"gg ready?"};
    SavePacket("message", *packet);
    for (uint16_t type : {rv::ccSelectMap, rv::ccSendMap, rv::crSendMap}) {
        packet->SetStreamItemType(type);
        auto* cmd = packet->ItemAs<rv::T_CommFileUpdateCmd>();
        cmd->MapName = "E1L1.MAP";
        cmd->sT.MapDateTime = 39435.98;
        cmd->sT.MapFileSize = 4096;
        // Only the answer carries an image. It is 4096 bytes, the same as MapFileSize, so the
        // dispatch's damaged-image check lets it through to OnFile.
        if (type == rv::crSendMap) {
            const std::vector<uint8_t> map = synthetic_map::MapImage(4096);
            cmd->MapFileImage.WriteBuffer(map.data(), static_cast<int64_t>(map.size()));
        }
        SavePacket("file_" + std::to_string(type), *packet);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The first argument is the corpus root, and each target writes into its own subfolder.
    const std::string dir = argc > 1 ? argv[1] : "fuzz/corpus";
    // One record with a field of every kind, so a single seed reaches each loader path.
    auto rec = rv::MakeSmartStream<fuzz_records::TEverything>();
    rec->Bool = true;
    rec->LongInt = 123456;
    rec->Long = "long string";
    rec->Short = "short";
    rec->Strings = {"a", "", "ccc"};
    rec->CompressedStrings = {"compressed", "lines"};
    rec->Bits = {true, false, true};
    rec->Block = {1, 2, 3, 4};
    rec->Nested.S = "nested";
    rec->Private.Text = "private";
    // 12 is the length of "stream bytes", and 32 is the count of z's in the next line, so the
    // whole text is written each time.
    rec->Stream.WriteBuffer("stream bytes", 12);
    rec->CompressedStream.WriteBuffer("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 32);
    for (int i = 0; i < 2; ++i) {
        auto leaf = rv::MakeSmartStream<fuzz_records::TLeaf>();
        leaf->V = i;
        leaf->S = "leaf";
        rec->List.Add(std::move(leaf));
    }
    rec->Mux->SetStreamItemType(1);
    // Default options, no framing at all, the info-stream framing, and size fields with everything.
    for (uint8_t options : {0x03, 0x00, 0x05, 0x0F}) {
        fuzz_records::ApplyOptions(*rec, options);
        rv::TMemoryStream body;
        rec->SaveToStream(body);
        // The options byte leads the file, and the names come out as seed_3, seed_0, seed_5 and
        // seed_15.
        Save(dir + "/smart_stream_load/seed_" + std::to_string(options), options, body);
    }

    for (int tagged = 0; tagged < 2; ++tagged) {
        rv::TMemoryStream src, body;
        src.WriteBuffer("hello hello hello hello", 23);
        // The 23 bytes are the length of the repeated text. Seed 0 compresses untagged, and seed 1
        // passes 7 and starts with control byte 1.
        rv::CompressStreamToStream(src, body, tagged ? 7 : 0);
        Save(dir + "/decompress/seed_" + std::to_string(tagged), static_cast<uint8_t>(tagged), body);
    }
    RecordSeeds(dir);
    return 0;
}
