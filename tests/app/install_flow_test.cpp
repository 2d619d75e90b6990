// The installation flows of the dialog: search and selection, password page,
// network settings, apply, re-discovery and the failure page's retry. The
// finder is scripted (no datagram leaves the process); the HTTP side talks
// to the camera simulator on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/page_text.h"
#include "app/wizard_messages.h"
#include "net/base64.h"
#include "net/http.h"
#include "net/tavo_cgi.h"
#include "support/camsim_process.h"
#include "support/dlg_fixture.h"

namespace {

using testsupport::CamsimProcess;

class InstallFlowTest : public dlgtest::QuenloDlgTest {
 protected:
  // The list row that the page script call `index` added.
  nlohmann::json Row(size_t index) {
    const auto& call =
        pages.scripts.at(index + (pages.scripts[0].function == "ListShowMoreCameras"));
    return nlohmann::json::parse(call.args.at(0));
  }
  int LiveOpens() { return static_cast<IdleStream<NTavoVideoThread>&>(*dlg->Video()).opens; }
  // Whether the live picture's stream, once it has tried to open more than
  // `opens_before` times, logs in with `password`.
  bool LiveLogsInWith(const std::string& password, int opens_before = 0) {
    auto& video = static_cast<IdleStream<NTavoVideoThread>&>(*dlg->Video());
    for (int waited = 0; video.opens <= opens_before; ++waited) {
      if (waited == 2000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return video.camera().http().authorization_line() == BasicLine(password);
  }
  static std::string BasicLine(const std::string& password) {
    const std::string credentials = "admin:" + password;
    std::string encoded(Base64EncodedSize(static_cast<int>(credentials.size())), '\0');
    Base64Encode(encoded.data(), static_cast<int>(credentials.size()),
                 reinterpret_cast<const unsigned char*>(credentials.data()),
                 static_cast<int>(encoded.size()));
    return "Authorization: Basic " + std::string(encoded.c_str()) + "\r\n";
  }
};

TEST_F(InstallFlowTest, SearchKeepsConfiguredModelOncePerMacInArrivalOrder) {
  StartWizard();
  CameraRecord first = Found("TAVO-C1", 0x03, "192.168.1.30");
  CameraRecord again = Found("TAVO-C1", 0x03, "192.168.1.99");  // same MAC, other address: a twin
  CameraRecord lower = Found("tavo-c1", 0x04, "192.168.1.31");  // letter case differs
  CameraRecord other = Found("TAVO-X9", 0x05, "192.168.1.32");
  CameraRecord second = Found("TAVO-C1", 0x01, "192.168.1.33");
  std::memcpy(second.cameraName, "Gate \xff", 6);  // a byte that is no UTF-8
  CameraRecord third = Found("TAVO-C1", 0x02, "10.20.30.40");
  std::vector<CameraRecord> replies = {first, again, lower, other, second, third};
  replies.insert(replies.end(), 1000, second);  // a thousand repeats of one camera: no twin
  ScriptSearch(replies);
  Search();
  EXPECT_EQ(pages.LastPage(), Page("List.html"));
  ASSERT_EQ(dlg->State().m_cameras.Count(), 3u);
  EXPECT_EQ(RecordIpAddress(*dlg->State().m_cameras.At(0)),
            inet_addr("192.168.1.30"));  // the first answer
  EXPECT_EQ(MacTextUpper(*dlg->State().m_cameras.At(1)), "001A2B3C4D01");
  EXPECT_EQ(MacTextUpper(*dlg->State().m_cameras.At(2)), "001A2B3C4D02");
  pages.Complete();
  EXPECT_EQ(pages.ScriptCount("ListShowLostAnswers"), 0);
  ASSERT_EQ(pages.ScriptCount("ListAddCamera"), 3);
  // Name, model, MAC, current address, whether it is on this computer's
  // network, and whether another device answered with its MAC.
  EXPECT_EQ(Row(0)["warning"], CQuenloDlg::kTwinWarning);
  EXPECT_EQ(Row(1), nlohmann::json::parse(R"({"id": "list_radio2", "title": "Gate \ufffd",
      "model": "TAVO-C1", "mac": "00:1A:2B:3C:4D:01", "address": "192.168.1.33", "notes": [],
      "warning": ""})"));
  EXPECT_EQ(Row(2), nlohmann::json::parse(R"({"id": "list_radio3", "title": "TAVO-C1",
      "model": "TAVO-C1", "mac": "00:1A:2B:3C:4D:02", "address": "10.20.30.40",
      "notes": ["On another network: its address will be set next"], "warning": ""})"));

  // The second row on another subnet: the network page with DHCP chosen and
  // settings proposed from the adapter that heard the camera.
  for (size_t i = 1; i <= 3; ++i)
    pages.AddElement("list_radio" + std::to_string(i), "checked", i == 3);
  pages.Click("list_next");
  EXPECT_EQ(dlg->State().m_selectedIndex, 2);
  EXPECT_EQ(pages.LastPage(), Page("Network.html"));
  EXPECT_EQ(dlg->State().m_sameSubnet, 0);
  EXPECT_EQ(dlg->State().m_netSettings.ipAddress, inet_addr("192.168.1.2"));
  EXPECT_EQ(dlg->State().m_netSettings.subnetMask, inet_addr("255.255.255.0"));
  EXPECT_EQ(dlg->State().m_netSettings.gateway, inet_addr("192.168.1.1"));
}

// A flood of distinct cameras fills the list up to its cap and the rest are
// counted once each. The first camera's MAC also answers from five more
// addresses: its row names the first four and counts the other two, and
// choosing it asks which device is the camera. None: the list stays and
// nothing goes out; the device chosen is the one the settings go to, and
// the choice is not asked again on the password page.
TEST_F(InstallFlowTest, ListIsCappedAndATwinRowAsksWhichDeviceIsTheCamera) {
  StartWizard();
  std::vector<CameraRecord> replies;
  for (const char* ip : {"10.20.30.40", "10.20.30.41", "10.20.30.40", "10.20.30.42", "10.20.30.43",
                         "10.20.30.44", "10.20.30.45", "10.20.30.44"})
    replies.push_back(Found("TAVO-C1", 0x01, ip));
  for (int i = 0; i < 1100; ++i) {
    replies.push_back(Found("TAVO-C1", 0, "192.168.1.30"));
    replies.back().header.macAddress[4] = static_cast<uint8_t>(0x80 + (i >> 8));
    replies.back().header.macAddress[5] = static_cast<uint8_t>(i);
  }
  replies.push_back(replies.back());
  ScriptSearch(replies);
  Search();
  ASSERT_EQ(pages.LastPage(), Page("List.html"));
  pages.Complete();
  ASSERT_EQ(pages.ScriptCount("ListAddCamera"), static_cast<int>(CQuenloDlg::kMaxListedCameras));
  ASSERT_EQ(pages.scripts[0].function, "ListShowMoreCameras");
  EXPECT_EQ(pages.scripts[0].args, (std::vector<std::string>{"77", "1024"}));
  EXPECT_EQ(Row(0)["mac"], "00:1A:2B:3C:4D:01");
  EXPECT_EQ(Row(0)["address"],
            "10.20.30.40, 10.20.30.41, 10.20.30.42, 10.20.30.43 and 2 more addresses");
  EXPECT_EQ(Row(0)["warning"], CQuenloDlg::kTwinWarning);
  EXPECT_EQ(Row(1)["warning"], "");

  pages.AddElement("list_radio1", "checked", true);
  pages.Click("list_next");  // "None of them"
  ASSERT_EQ(window.questions.size(), 1u);
  EXPECT_NE(window.questions[0].find("|" + std::string(CQuenloDlg::kTwinWarning) +
                                     " (MAC 00:1A:2B:3C:4D:01) from different addresses: "
                                     "10.20.30.40, 10.20.30.41, 10.20.30.42, 10.20.30.43. "),
            std::string::npos)
      << window.questions[0];
  EXPECT_TRUE(window.questions[0].ends_with(
      "|10.20.30.40|10.20.30.41|10.20.30.42|10.20.30.43|None of them"))
      << window.questions[0];
  EXPECT_EQ(pages.LastPage(), Page("List.html"));
  EXPECT_EQ(finder().Jobs(), std::vector<int>{kCommandSearch});

  window.choice = 2;
  pages.Click("list_next");
  pages.AddElement("network_dhcp", "checked", true);
  pages.Click("network_next");
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  ScriptSettingsReply(0);
  FillPassword("pw", false);
  pages.Click("id_pw_next");
  Settle();
  EXPECT_EQ(std::string(finder().cameraIp), "10.20.30.42");
  pages.Click("id_pw_next");  // refused; the second try is not asked again
  Settle();
  EXPECT_EQ(window.questions.size(), 2u);
  EXPECT_EQ(finder().Jobs(),
            (std::vector<int>{kCommandSearch, kCommandSetAddress, kCommandSetAddress}));
}

// The search page lists each camera of the model as its answer arrives,
// also those that came while it loaded; the list page follows with the same rows.
TEST_F(InstallFlowTest, SearchPageShowsCamerasAsTheyAnswer) {
  StartWizard();
  finder().hold = true;
  ScriptSearch({Found("TAVO-C1", 0x01, "192.168.1.30"), Found("TAVO-X9", 0x02, "192.168.1.31"),
                Found("TAVO-C1", 0x03, "10.20.30.40")});
  pages.Click("ethernet_next");
  for (int waited = 0; dlg->State().m_cameras.Count() < 2; ++waited) {
    ASSERT_LT(waited, 20000) << "hung: the answers never arrived";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  window.RunPosted();  // one post for the burst; the page has not loaded yet
  EXPECT_EQ(pages.ScriptCount("WaitSearchAddCamera"), 0);
  pages.Complete();
  ASSERT_EQ(pages.ScriptCount("WaitSearchAddCamera"), 2);
  EXPECT_EQ(nlohmann::json::parse(pages.scripts[0].args.at(0)),
            (nlohmann::json{{"title", "TAVO-C1"}, {"address", "192.168.1.30"}}));
  EXPECT_EQ(nlohmann::json::parse(pages.scripts[1].args.at(0))["address"], "10.20.30.40");
  finder().hold = false;
  Settle();
  EXPECT_EQ(pages.ScriptCount("WaitSearchAddCamera"), 2);
  ASSERT_EQ(pages.LastPage(), Page("List.html"));
  pages.Complete();
  EXPECT_EQ(pages.ScriptCount("ListAddCamera"), 2);
}

// Devices of other models, counted once each by MAC, one of them only by
// letter case: the page says how many answered and which models they are.
TEST_F(InstallFlowTest, SearchWithoutMatchingCameraShowsNotFoundAndListNeedsACheckedRow) {
  StartWizard();
  ScriptSearch({Found("TAVO-X9", 0x05, "192.168.1.32"), Found("TAVO-X9", 0x05, "192.168.1.32"),
                Found("TAVO-X9", 0x06, "192.168.1.33"), Found("tavo-c1", 0x07, "192.168.1.34")});
  Search();
  EXPECT_EQ(pages.LastPage(), Page("NotFound.html"));
  pages.Complete();
  const nlohmann::json others = {{"devices", 3},
                                 {"more_devices", false},
                                 {"models", {"TAVO-X9", "tavo-c1"}},
                                 {"more_models", false},
                                 {"model", "TAVO-C1"}};
  ASSERT_EQ(pages.ScriptCount("NotFoundShowOtherModels"), 1);
  EXPECT_EQ(nlohmann::json::parse(pages.LastArgs("NotFoundShowOtherModels").at(0)), others);
  // The page says why, beginning with the adapters that were searched.
  ASSERT_EQ(pages.ScriptCount("NotFoundShowFindings"), 1);
  const std::vector<std::string> findings = pages.scripts.back().args;
  ASSERT_GE(findings.size(), 2u);
  EXPECT_EQ(findings.size() % 2, 0u);
  EXPECT_NE(findings[0].find("eth0 192.168.1.10"), std::string::npos) << findings[0];
  // Answers lost for a full receive buffer come first, with the command.
  finder().transport().dropped = 7;
  Search();
  pages.Complete();
  const std::vector<std::string> lost = pages.scripts.back().args;
  // Each search counts afresh.
  EXPECT_EQ(nlohmann::json::parse(pages.LastArgs("NotFoundShowOtherModels").at(0)), others);
  ASSERT_GE(lost.size(), 4u);
  EXPECT_EQ(lost[0].rfind("14 answers were lost", 0), 0u) << lost[0];  // 7 on each adapter
  EXPECT_NE(lost[1].find("sudo sysctl -w net.core.rmem_max="), std::string::npos);
  finder().transport().dropped = 0;
  ScriptSearch({Found("TAVO-C1", 0x01, "192.168.1.30")});
  pages.Click("not_found_retry");
  Settle();
  ASSERT_EQ(pages.LastPage(), Page("List.html"));
  ChooseRow(0, 1);  // nothing checked: the list stays
  EXPECT_EQ(pages.LastPage(), Page("List.html"));
  EXPECT_EQ(dlg->State().m_selectedIndex, -1);
  ChooseRow(1, 1);
  EXPECT_EQ(pages.LastPage(), Page("IDPassword.html"));
  EXPECT_EQ(dlg->State().m_sameSubnet, 1);
}

// A flood of other devices is counted up to a cap, and few names are kept.
TEST(OtherModels, CountAndNamesStopAtTheirCaps) {
  OtherModels others;
  CameraRecord record{};
  for (uint32_t i = 0; i <= OtherModels::kMaxCounted; ++i) {
    record.header.macAddress[3] = static_cast<uint8_t>(i >> 16);
    record.header.macAddress[4] = static_cast<uint8_t>(i >> 8);
    record.header.macAddress[5] = static_cast<uint8_t>(i);
    const std::string model = "M" + std::to_string(i % (OtherModels::kMaxNames + 2));
    std::memset(record.modelName, 0, sizeof record.modelName);
    std::memcpy(record.modelName, model.data(), model.size());
    others.Add(record);
  }
  OtherModels::Summary summary = others.Read();
  EXPECT_EQ(summary.devices, OtherModels::kMaxCounted);
  EXPECT_TRUE(summary.more_devices);
  ASSERT_EQ(summary.models.size(), OtherModels::kMaxNames);
  EXPECT_EQ(summary.models.front(), "M0");
  EXPECT_TRUE(summary.more_models);
  others.Clear();
  summary = others.Read();
  EXPECT_EQ(summary.devices, 0u);
  EXPECT_FALSE(summary.more_devices || summary.more_models || !summary.models.empty());
}

TEST_F(InstallFlowTest, SearchStartedWhileAJobRunsLetsThatJobGoOn) {
  StartWizard();
  finder().hold = true;
  ScriptSearch({Found("TAVO-C1", 0x01, "192.168.1.30")});
  pages.Click("ethernet_next");
  while (dlg->State().m_cameras.Count() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  pages.Click("home");  // ignored while the search runs
  pages.Click("id_pw_back");
  pages.Click("list_retry");  // empties the list; no second job
  EXPECT_EQ(pages.LastPage(), Page("WaitSearch.html"));
  finder().hold = false;
  Settle();
  EXPECT_EQ(finder().Jobs(), std::vector<int>{kCommandSearch});
  EXPECT_EQ(pages.LastPage(), Page("NotFound.html"));  // its answer came before the retry
}

TEST_F(InstallFlowTest, PasswordFormatAndItsOrderOfChecks) {
  StartWizard();
  ScriptSearch({Found("TAVO-C1", 0x01, "127.0.0.1", 1, 0x12)});
  Search();
  ChooseRow(1, 1);
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  // A format error beats a mismatch; nothing is sent, no job starts.
  FillPassword("pw", true, "short", "other");
  pages.Click("id_pw_next");
  FillPassword("pw", true, "goodpass12", "goodpass13");
  pages.Click("id_pw_next");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"m2", "m1"}));
  // Each box has a heading, and the field it is about gets the focus.
  EXPECT_EQ(window.box_looks, (std::vector<std::pair<std::string, std::string>>{
                                  {"New password not allowed", "id_pw_new_pw"},
                                  {"The new passwords differ", "id_pw_cf_new_pw"}}));
  EXPECT_EQ(dlg->State().m_newPassword, "");
  EXPECT_EQ(dlg->State().m_password, "pw");
  EXPECT_EQ(finder().Jobs(), std::vector<int>{kCommandSearch});
  EXPECT_EQ(pages.LastPage(), Page("IDPassword.html"));
}

TEST_F(InstallFlowTest, SameSubnetProvesPasswordChangesItAndFinishesAfterPause) {
  CamsimProcess sim({"--password", "Start123"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  StartWizard();
  CameraRecord camera = Found("TAVO-C1", 0x01, "127.0.0.1", sim.port(), 0x12);
  const char name[] = "Caf\xc3\xa9 \xff<b>";  // one valid and one broken sequence
  std::memcpy(camera.cameraName, name, sizeof name);
  ScriptSearch({camera});
  Search();
  ChooseRow(1, 1);
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));

  FillPassword("wrong", false, "typed", "typed");
  pages.Click("id_pw_next");
  Settle();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"m0"});
  EXPECT_EQ(finder().Jobs().size(), 1u);  // nothing after the refused proof
  // Only the refused password is emptied.
  EXPECT_EQ(pages.GetAttribute("id_pw_password", "value"), PageValue(std::string()));
  for (const char* id : {"id_pw_new_pw", "id_pw_cf_new_pw"})
    EXPECT_EQ(pages.GetAttribute(id, "value"), PageValue(std::string("typed"))) << id;

  FillPassword("Start123", true, "NewPass99", "NewPass99");
  pages.Click("id_pw_next");
  Settle();  // the proof, then a pause on the finder, then the live view starts
  EXPECT_EQ(finder().Jobs(), (std::vector<int>{kCommandSearch, 0}));
  EXPECT_EQ(dlg->State().m_password, "");  // the live view has its copy
  EXPECT_EQ(pages.LastPage(), Page("IDPassword.html"));
  Fire(CQuenloDlg::TIMER_LIVE_START);
  ASSERT_EQ(pages.LastPage(), Page("Finish.html"));
  EXPECT_FALSE(dlg->Busy());
  pages.Complete();
  ASSERT_EQ(pages.ScriptCount("FinishSetInfo"), 1);
  EXPECT_EQ(nlohmann::json::parse(pages.LastArgs("FinishSetInfo").at(0)),
            (nlohmann::json{{"name", "Caf\xc3\xa9 \xef\xbf\xbd<b>"},
                            {"mac", "001A2B3C4D01"},
                            {"address", "http://127.0.0.1:" + std::to_string(sim.port()) + "/"}}));
  EXPECT_TRUE(window.live_visible);
  // The live view reads this camera with the new password.
  auto& video = static_cast<IdleStream<NTavoVideoThread>&>(*dlg->Video());
  auto& audio = static_cast<IdleStream<NTavoAudioThread>&>(*dlg->Audio());
  for (NTavoStreamThread* stream : std::initializer_list<NTavoStreamThread*>{&video, &audio}) {
    ASSERT_TRUE(stream->IsRunning());
  }
  for (int waited = 0; video.opens == 0 || audio.opens == 0; ++waited) {
    ASSERT_LT(waited, 2000) << "the live view never tried to open its streams";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (NTavoStreamThread* stream : std::initializer_list<NTavoStreamThread*>{&video, &audio}) {
    EXPECT_STREQ(stream->camera().http().host(), "127.0.0.1");
    EXPECT_EQ(stream->camera().http().port(), sim.port());
    EXPECT_STREQ(stream->camera().http().authorization_line(),
                 "Authorization: Basic YWRtaW46TmV3UGFzczk5\r\n");  // admin:NewPass99
  }

  // The page's mute button and the viewer's toggle mute the audio path, and
  // both show it; the sound started unmuted.
  EXPECT_EQ(pages.LastArgs("FinishShowMuted"), std::vector<std::string>{"0"});
  for (const bool muted : {true, false}) {
    pages.Click("finish_mute");
    EXPECT_EQ(audio.IsMuted(), muted);
    EXPECT_EQ(pages.LastArgs("FinishShowMuted"), std::vector<std::string>{muted ? "1" : "0"});
    EXPECT_EQ(window.live_muted_shown.back(), muted);
  }
  dlg->SetLiveMuted(true);  // from the viewer
  EXPECT_EQ(pages.LastArgs("FinishShowMuted"), std::vector<std::string>{"1"});
  EXPECT_TRUE(audio.IsMuted());

  NTavoCGI check(false);  // the camera now takes only the new password
  check.http().SetServer("127.0.0.1", sim.port(), "admin", "Start123");
  EXPECT_EQ(check.QueryIPAddress(), nullptr);
  check.http().SetServer("127.0.0.1", sim.port(), "admin", "NewPass99");
  EXPECT_NE(check.QueryIPAddress(), nullptr);
}

// A server that takes the connection and never answers: the proof fails
// after its time-out, saying that the camera did not answer, the window kept
// alive and the fields as typed.
TEST_F(InstallFlowTest, SilentCameraFailsTheProofAfterItsTimeOut) {
  CamsimProcess sim({"--fault", "stall-header"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  StartWizard();
  ScriptSearch({Found("TAVO-C1", 0x01, "127.0.0.1", sim.port(), 0x12)});
  Search();
  ChooseRow(1, 1);
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  FillPassword("kerut", false);
  const auto start = std::chrono::steady_clock::now();
  pages.Click("id_pw_next");
  // The click returned with the page busy and no box yet: the window goes on.
  EXPECT_TRUE(dlg->Busy());
  EXPECT_TRUE(BoxTexts().empty());
  Settle();
  // It gave up only after the time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(NHttp::kReceiveTimeoutMs));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{MessageFallback(kMsgPwNoAnswer)});
  EXPECT_EQ(pages.GetAttribute("id_pw_password", "value"), PageValue(std::string("kerut")));
  EXPECT_FALSE(dlg->Busy());
  EXPECT_EQ(pages.ScriptCount("QuenloIdle"), 1);
  EXPECT_EQ(pages.LastPage(), Page("IDPassword.html"));
}

// Closing the window while a camera drips its reply to the proof (minutes at
// its pace) ends the wait now: no message, and the window may close.
TEST_F(InstallFlowTest, ClosingDuringTheProofCutsItShortWithoutAMessage) {
  CamsimProcess sim({"--fault", "slow-drip-body"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  StartWizard();
  ScriptSearch({Found("TAVO-C1", 0x01, "127.0.0.1", sim.port(), 0x12)});
  Search();
  ChooseRow(1, 1);
  FillPassword("kerut", false);
  pages.Click("id_pw_next");
  ASSERT_TRUE(dlg->JobPending());
  EXPECT_TRUE(dlg->OnCloseRequest());
  Settle();
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(pages.LastPage(), Page("IDPassword.html"));
  EXPECT_EQ(finder().Jobs().size(), 1u);
  EXPECT_TRUE(dlg->OnCloseRequest());
}

// Quitting reaches the proof that runs on the finder thread once the camera
// is found again: it fails at once, and the camera keeps its password.
TEST_F(InstallFlowTest, QuittingCutsTheProofAfterRediscoveryShort) {
  CamsimProcess sim({"--password", "Start123"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  AcceptedByDhcp("Start123", true, "NewPass99");
  Fire(CQuenloDlg::TIMER_SETTINGS_WAIT);
  EXPECT_TRUE(dlg->OnCloseRequest());
  ScriptSearch({Found("TAVO-C1", 0x01, "127.0.0.1", sim.port(), 0x12)});
  Fire(CQuenloDlg::TIMER_REDISCOVER);
  Settle();
  EXPECT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
  EXPECT_EQ(dlg->State().m_password, "Start123");
  // Neither the new password nor the settings command's credentials are kept.
  EXPECT_EQ(dlg->State().m_newPassword, "");
  EXPECT_STREQ(finder().password, "");
  NTavoCGI check(false);
  check.http().SetServer("127.0.0.1", sim.port(), "admin", "Start123");
  EXPECT_NE(check.QueryIPAddress(), nullptr);
}

// A camera that makes the change but drops its answer: the failure page says
// either password may hold, and its retry proves the new one, then the old.
TEST_F(InstallFlowTest, ChangeWithoutAnswerLeavesBothPasswordsAndRetryProvesWhichHolds) {
  CamsimProcess sim({"--password", "Start123", "--fault", "silent-change"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  const auto set_camera_password = [&](const char* now, const char* next) {
    NTavoCGI cgi(false);  // its answer is dropped too
    cgi.http().SetServer("127.0.0.1", sim.port(), "admin", now);
    cgi.UpdateAdminPassword(next);
    cgi.http().SetServer("127.0.0.1", sim.port(), "admin", next);
    ASSERT_NE(cgi.QueryIPAddress(), nullptr) << next;
  };
  const auto expect_failure = [&](const char* text) {
    ASSERT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
    pages.Complete();
    EXPECT_EQ(pages.LastArgs("ConfigFailSetInfo"), std::vector<std::string>{text});
  };
  const auto change_unanswered = [&](const char* current, const char* next) {
    ScriptSearch({Found("TAVO-C1", 0x01, "127.0.0.1", sim.port(), 0x12)});
    Search();
    ChooseRow(1, 1);
    FillPassword(current, true, next, next);
    pages.Click("id_pw_next");
    Settle();
    expect_failure(MessageFallback(kMsgChangePwdNoAnswer));
    EXPECT_TRUE(BoxTexts().empty());
  };
  const auto retry_to_finish = [&](const char* which, const char* password) {
    const int opens = LiveOpens();
    pages.Click("config_fail_retry");
    EXPECT_EQ(pages.LastPage(), Page("Setup.html"));
    Settle();
    Fire(CQuenloDlg::TIMER_LIVE_START);
    ASSERT_EQ(pages.LastPage(), Page("Finish.html"));
    pages.Complete();
    EXPECT_EQ(pages.LastArgs("FinishSetPassword"), std::vector<std::string>{which});
    EXPECT_EQ(dlg->State().m_newPassword, "");
    EXPECT_TRUE(LiveLogsInWith(password, opens));
  };
  StartWizard();
  // The camera took the change: the new password holds.
  change_unanswered("Start123", "NewPass99");
  retry_to_finish("new", "NewPass99");
  // Someone sets a third password meanwhile: neither holds, and the retry
  // after that is the password page.
  pages.Click("home");
  change_unanswered("NewPass99", "NewPass77");
  set_camera_password("NewPass77", "Other123");
  pages.Click("config_fail_retry");
  Settle();
  expect_failure("m0");
  EXPECT_EQ(dlg->State().m_newPassword, "");
  pages.Click("config_fail_retry");
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  // The camera goes back to the old password after the change: the old holds.
  change_unanswered("Other123", "NewPass55");
  set_camera_password("NewPass55", "Other123");
  retry_to_finish("old", "Other123");
}

TEST_F(InstallFlowTest, PasswordsTooLongForAFieldAreRefusedWithoutSending) {
  StartWizard();
  // Replies come adapter by adapter: eth0's camera is listed first.
  ScriptSearch(
      {Found("TAVO-C1", 0x01, "127.0.0.1", 1, 0x12), Found("TAVO-C1", 0x02, "10.20.30.40")});
  Search();
  ChooseRow(2, 2);
  // HTTP: "admin:" and 169 bytes is one more than the authorization line holds.
  FillPassword(std::string(NHttp::kMaxCredentials - 5, 'p'), false);
  pages.Click("id_pw_next");
  Settle();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"m0"});
  // Discovery: 64 bytes do not fit the command's field; a Latin-1 letter
  // counts one byte.
  pages.Navigate(Page("List.html"));
  ChooseRow(1, 2);
  pages.AddElement("network_dhcp", "checked", true);
  pages.Click("network_next");
  FillPassword(std::string(63, 'p') + "\xc3\xa9", false);
  pages.Click("id_pw_next");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"m0", "m0"}));
  EXPECT_FALSE(dlg->Busy());
  EXPECT_EQ(finder().Jobs(), std::vector<int>{kCommandSearch});
  // 63 bytes fit: the command goes out, the password narrowed to 8 bits.
  ScriptSettingsReply(-1);
  FillPassword(std::string(62, 'p') + "\xc3\xa9", false);
  pages.Click("id_pw_next");
  Settle();
  EXPECT_EQ(std::string(finder().password), std::string(62, 'p') + "\xe9");
  EXPECT_EQ(finder().Jobs(), (std::vector<int>{kCommandSearch, kCommandSetAddress}));
}

TEST_F(InstallFlowTest, DhcpApplyWaitsThenFindsCameraAgainAndChangesPassword) {
  CamsimProcess sim({"--password", "Start123"});
  ASSERT_TRUE(sim.ok()) << sim.error();
  ChooseOtherSubnetCamera();
  pages.Click("network_next");  // neither radio button: stays
  EXPECT_EQ(pages.LastPage(), Page("Network.html"));
  EXPECT_EQ(dlg->State().m_fixedIp, 2);
  pages.AddElement("network_dhcp", "checked", true);
  pages.Click("network_next");
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  ScriptSettingsReply(1);
  FillPassword("Start123", true, "NewPass99", "NewPass99");
  const auto clicked = window.clock.Now();
  pages.Click("id_pw_next");
  // The target and settings of the command.
  EXPECT_EQ(std::string(finder().cameraIp), "10.20.30.40");
  EXPECT_EQ(std::string(finder().cameraMac), "001a2b3c4d01");
  EXPECT_EQ(std::string(finder().userName), "admin");
  EXPECT_EQ(std::string(finder().password), "Start123");
  EXPECT_EQ(finder().addressMode, 1);
  EXPECT_EQ(dlg->State().m_netSettings.dhcp, 1);
  EXPECT_EQ(dlg->State().m_password, "Start123");  // changed only after re-discovery
  Settle();
  EXPECT_EQ(pages.LastPage(), Page("Setup.html"));
  // The camera has its 40 seconds to restart before the search.
  Fire(CQuenloDlg::TIMER_SETTINGS_WAIT);
  EXPECT_GE(window.clock.Now() - clicked, std::chrono::milliseconds(CQuenloDlg::kSettingsWaitMs));
  EXPECT_TRUE(dlg->State().m_rediscovering);
  EXPECT_TRUE(finder().Jobs().back() == kCommandSetAddress);  // no search yet

  // The camera comes back on the pc's subnet (the simulator's loopback side).
  ScriptSearch({Found("TAVO-C1", 0x09, "127.0.0.2", 80, 0x12),
                Found("TAVO-C1", 0x01, "127.0.0.1", sim.port(), 0x12)});
  Fire(CQuenloDlg::TIMER_REDISCOVER);
  Settle();
  Fire(CQuenloDlg::TIMER_LIVE_START);
  EXPECT_EQ(pages.LastPage(), Page("Finish.html"));
  EXPECT_EQ(dlg->State().m_selectedIndex, 1);
  EXPECT_TRUE(LiveLogsInWith("NewPass99"));
  pages.Complete();
  EXPECT_EQ(pages.ScriptCount("FinishWarnFactoryPassword"), 0);  // changed, unlike "fromini"
  NTavoCGI check(false);
  check.http().SetServer("127.0.0.1", sim.port(), "admin", "NewPass99");
  EXPECT_NE(check.QueryIPAddress(), nullptr);
}

// After DHCP the camera is only where the adapter that heard it reaches:
// a device answering first as its MAC there, and one answering elsewhere,
// get nothing unless chosen. The question names the two that can be the
// camera; none chosen is a failure whose retry searches again; the device
// chosen gets the new password, the other keeps its own.
TEST_F(InstallFlowTest, RediscoveredTwinsGetThePasswordOnlyWhenChosen) {
  CamsimProcess camera({"--password", "Start123"});
  CamsimProcess impostor({"--password", "Start123", "--listen", "127.0.0.3"});
  ASSERT_TRUE(camera.ok()) << camera.error();
  ASSERT_TRUE(impostor.ok()) << impostor.error();
  AcceptedByDhcp("Start123", true, "NewPass99");
  ScriptSearch({Found("TAVO-C1", 0x01, "127.0.0.3", impostor.port(), 0x12),
                Found("TAVO-C1", 0x01, "10.20.30.40"),  // still on the other subnet
                Found("TAVO-C1", 0x01, "127.0.0.1", camera.port(), 0x12)});
  Rediscover();  // "None of them"
  ASSERT_EQ(window.questions.size(), 1u);
  EXPECT_NE(window.questions[0].find("from different addresses: 127.0.0.3, 127.0.0.1. "),
            std::string::npos)
      << window.questions[0];
  EXPECT_TRUE(window.questions[0].ends_with("|127.0.0.3|127.0.0.1|None of them"));
  EXPECT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
  pages.Complete();
  ASSERT_EQ(pages.ScriptCount("ConfigFailSetInfo"), 1);
  EXPECT_TRUE(pages.scripts.back().args.at(0).starts_with("More than one device answered"));

  window.choice = 1;
  pages.Click("config_fail_retry");
  EXPECT_EQ(pages.LastPage(), Page("Setup.html"));
  Settle();
  EXPECT_EQ(window.questions.size(), 2u);
  Settle();  // the password change
  Fire(CQuenloDlg::TIMER_LIVE_START);
  EXPECT_EQ(pages.LastPage(), Page("Finish.html"));
  EXPECT_TRUE(LiveLogsInWith("NewPass99"));
  struct Login {
    CamsimProcess* sim;
    const char* ip;
    const char* password;
    bool works;
  };
  for (const Login& login : {Login{&camera, "127.0.0.1", "NewPass99", true},
                             Login{&camera, "127.0.0.1", "Start123", false},
                             Login{&impostor, "127.0.0.3", "Start123", true},
                             Login{&impostor, "127.0.0.3", "NewPass99", false}}) {
    NTavoCGI check(false);
    check.http().SetServer(login.ip, login.sim->port(), "admin", login.password);
    EXPECT_EQ(check.QueryIPAddress() != nullptr, login.works) << login.ip << " " << login.password;
  }
}

// After a fixed address the camera is only at that address: a device that
// answers first as its MAC from another is not asked about, and alone it
// is not the camera.
TEST_F(InstallFlowTest, RediscoveryAfterAFixedAddressTakesOnlyThatAddress) {
  ChooseOtherSubnetCamera();
  pages.AddElement("network_fixedip", "checked", true);
  pages.Click("network_next");
  pages.Navigate(Page("FixedIP.html"));
  FillFixed("192.168.1.20", "255.255.255.0", "192.168.1.1");
  pages.Click("fixedip_next");
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  ScriptSettingsReply(1);
  FillPassword("pw", false);
  pages.Click("id_pw_next");
  Settle();
  ASSERT_EQ(pages.LastPage(), Page("Setup.html"));
  ScriptSearch({Found("TAVO-C1", 0x01, "192.168.1.30")});
  Rediscover();
  EXPECT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
  EXPECT_EQ(dlg->State().m_errorCode, 0);

  ScriptSearch({Found("TAVO-C1", 0x01, "192.168.1.30"), Found("TAVO-C1", 0x01, "192.168.1.20")});
  pages.Click("config_fail_retry");
  Settle();
  Fire(CQuenloDlg::TIMER_LIVE_START);
  EXPECT_EQ(pages.LastPage(), Page("Finish.html"));
  EXPECT_TRUE(window.questions.empty());
  const std::optional<CameraRecord> chosen =
      dlg->State().m_cameras.At(dlg->State().m_selectedIndex, dlg->State().selected_device);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(RecordIpAddress(*chosen), inet_addr("192.168.1.20"));
}

TEST_F(InstallFlowTest, RediscoveryFailuresAndWhatRetryDoes) {
  AcceptedByDhcp("pw", false);
  Fire(CQuenloDlg::TIMER_SETTINGS_WAIT);

  struct Case {
    std::vector<CameraRecord> answers;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{}, 0, "m9"},                                        // nobody answers
      {{Found("TAVO-C1", 0x07, "192.168.1.40")}, 0, "m9"},  // another camera only
      {{Found("TAVO-C1", 0x01, "10.20.30.40")}, 2, "m10"},  // still on another subnet
  };
  for (const Case& c : cases) {
    ScriptSearch(c.answers);
    dlg->OnTimer(CQuenloDlg::TIMER_REDISCOVER);
    Settle();
    EXPECT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
    EXPECT_EQ(dlg->State().m_errorCode, c.code);
    pages.scripts.clear();
    pages.Complete();
    ASSERT_EQ(pages.scripts.size(), 1u);
    EXPECT_EQ(pages.scripts[0].args, std::vector<std::string>{c.message});
  }
  // Code 2: retry leads to the network page.
  pages.Click("config_fail_retry");
  EXPECT_EQ(pages.LastPage(), Page("NetWork.html"));
  // Code 0: retry shows Setup.html and searches again at once.
  ScriptSearch({});
  dlg->OnTimer(CQuenloDlg::TIMER_REDISCOVER);
  Settle();
  ASSERT_EQ(dlg->State().m_errorCode, 0);
  ScriptSearch({Found("TAVO-C1", 0x01, "192.168.1.50")});
  const size_t jobs = finder().Jobs().size();
  pages.Click("config_fail_retry");
  EXPECT_EQ(pages.LastPage(), Page("Setup.html"));
  Settle();
  EXPECT_EQ(finder().Jobs().size(), jobs + 1);
  Fire(CQuenloDlg::TIMER_LIVE_START);
  EXPECT_EQ(pages.LastPage(), Page("Finish.html"));
  EXPECT_EQ(dlg->State().m_selectedIndex, 0);
}

TEST_F(InstallFlowTest, SettingsRefusedOrUnansweredAndRetrySendsAgain) {
  ChooseOtherSubnetCamera();
  pages.AddElement("network_fixedip", "checked", true);
  pages.AddElement("network_dhcp", "checked", true);  // fixed wins
  pages.Click("network_next");
  ASSERT_EQ(pages.LastPage(), Page("FixedIP.html"));
  EXPECT_EQ(dlg->State().m_fixedIp, 1);
  pages.Complete();
  FillFixed("", "", "typed");
  pages.Click("fixedip_auto");  // the proposal: past the network address and the gateway
  EXPECT_EQ(pages.GetAttribute("fixedip_ip", "value"), PageValue(std::string("192.168.1.2")));
  EXPECT_EQ(pages.GetAttribute("fixedip_mask", "value"), PageValue(std::string("255.255.255.0")));
  EXPECT_EQ(pages.GetAttribute("fixedip_gw", "value"), PageValue(std::string("192.168.1.1")));
  pages.Click("fixedip_next");
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));

  ScriptSettingsReply(0);  // the camera refuses the credentials
  FillPassword("pw", false);
  pages.Click("id_pw_next");
  EXPECT_EQ(finder().addressMode, 0);
  EXPECT_EQ(std::string(finder().newIp), "192.168.1.2");
  EXPECT_EQ(std::string(finder().newMask), "255.255.255.0");
  EXPECT_EQ(std::string(finder().newGateway), "192.168.1.1");
  Settle();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"m0"});
  EXPECT_EQ(pages.LastPage(), Page("IDPassword.html"));  // stays on the page

  ScriptSettingsReply(-1);  // no answer
  pages.Click("id_pw_next");
  Settle();
  EXPECT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
  EXPECT_EQ(dlg->State().m_errorCode, 1);
  pages.Complete();
  EXPECT_EQ(pages.scripts.back().args, std::vector<std::string>{"m8"});  // fixed address

  ScriptSettingsReply(1);
  pages.Click("config_fail_retry");
  EXPECT_EQ(pages.LastPage(), Page("Setup.html"));
  Settle();  // accepted this time: the setup page again while the camera restarts
  EXPECT_EQ(std::string(finder().newIp), "192.168.1.2");
  EXPECT_TRUE(window.TimerPending(CQuenloDlg::TIMER_SETTINGS_WAIT));
  const std::vector<int> jobs = finder().Jobs();
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), kCommandSetAddress), 3);
}

TEST_F(InstallFlowTest, FixedAddressEntriesAndTheirMessages) {
  ChooseOtherSubnetCamera();
  pages.AddElement("network_fixedip", "checked", true);
  pages.Click("network_next");
  struct Case {
    const char* ip;
    const char* mask;
    const char* gw;
    std::string message;  // empty: accepted
  };
  // What the dialog adds to the form's rules (entry_rules_test.cpp): the
  // pc's own address from its adapters, and each message's text (the
  // medium's, or the wizard's own where the medium has none).
  const Case cases[] = {
      {"192.168.1.10", "255.255.255.0", "192.168.1.1", MessageFallback(kMsgIpIsComputer)},
      {"10.0.1", "255.255.255.0", "192.168.1.1", MessageFallback(kMsgIpForm)},
      {"192.168.010.020", "255.255.255.0", "192.168.1.1", MessageFallback(kMsgIpForm)},
      {"192.168.1.20", "255.255.255", "192.168.1.1", MessageFallback(kMsgMaskForm)},
      {"192.168.1.20", "255.255.255.0", "192.168.1", MessageFallback(kMsgGatewayForm)},
      {"224.0.0.1", "255.255.255.0", "192.168.1.1", "m4"},   // the rules' address problem,
      {"192.168.1.20", "255.0.255.0", "192.168.1.1", "m5"},  // mask problem,
      {"192.168.1.255", "255.255.255.0", "192.168.1.1", MessageFallback(kMsgIpIsBroadcast)},
      {"192.168.1.20", "255.255.255.0", "192.168.1.255", "m6"},  // and gateway problem
      {"192.168.1.20", "255.255.255.0", "192.168.1.20", MessageFallback(kMsgGatewayIsCamera)},
      {"192.168.1.20", "255.255.255.0", "192.168.1.1", ""},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(window.mutex);
      window.boxes.clear();
    }
    pages.Navigate(Page("FixedIP.html"));
    FillFixed(c.ip, c.mask, c.gw);
    pages.Click("fixedip_next");
    if (!c.message.empty()) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message}) << c.ip << " " << c.mask;
      EXPECT_EQ(pages.LastPage(), Page("FixedIP.html")) << c.ip;
    } else {
      EXPECT_TRUE(BoxTexts().empty()) << c.ip << " " << c.gw;
      EXPECT_EQ(pages.LastPage(), Page("IDPassword.html")) << c.ip;
    }
  }
  EXPECT_TRUE(window.questions.empty());
  // A rejected entry stays in the settings, and the page shows it again.
  pages.Navigate(Page("FixedIP.html"));
  FillFixed("192.168.1.20", "255.0.255.0", "192.168.1.1");
  pages.Click("fixedip_next");
  EXPECT_EQ(dlg->State().m_netSettings.subnetMask, inet_addr("255.0.255.0"));
  pages.Click("fixedip_back");
  EXPECT_EQ(pages.LastPage(), Page("Network.html"));
  pages.Complete();
  EXPECT_EQ(pages.scripts.back().function, "ClickFixedIP");
}

// Settings the camera can take that leave it out of the pc's reach, or
// with its gateway elsewhere, are asked about first. Changed: the page
// stays with the field focused. Kept: they are sent, and the failure page
// says where the camera is.
TEST_F(InstallFlowTest, FixedSettingsOutOfReachAreAskedAndAKeptOneIsReported) {
  ChooseOtherSubnetCamera();
  pages.AddElement("network_fixedip", "checked", true);
  pages.Click("network_next");
  const struct {
    const char *ip, *mask, *gw;
    const char* shown;  // in the question
    const char* focus;
  } asked[] = {
      // Outside both adapters' networks: the gateway is not asked about yet.
      {"10.99.0.5", "255.255.0.0", "10.98.0.1", "The address 10.99.0.5 is outside", "fixedip_ip"},
      {"192.168.1.20", "255.255.255.0", "10.0.0.1",
       "The gateway 10.0.0.1 is not in the camera's network (192.168.1.20 with subnet mask "
       "255.255.255.0)",
       "fixedip_gw"},
  };
  for (const auto& c : asked) {
    window.questions.clear();
    pages.Navigate(Page("FixedIP.html"));
    FillFixed(c.ip, c.mask, c.gw);
    pages.scripts.clear();
    pages.Click("fixedip_next");
    ASSERT_EQ(window.questions.size(), 1u) << c.ip;
    EXPECT_NE(window.questions[0].find(c.shown), std::string::npos) << window.questions[0];
    EXPECT_NE(window.questions[0].find("|Use it anyway|Change it"), std::string::npos);
    EXPECT_EQ(pages.LastPage(), Page("FixedIP.html"));
    EXPECT_EQ(pages.LastArgs("QuenloFocus"), std::vector<std::string>{c.focus});
  }
  EXPECT_TRUE(BoxTexts().empty());

  window.answer_yes = true;
  pages.Navigate(Page("FixedIP.html"));
  FillFixed("10.99.0.5", "255.255.0.0", "10.99.0.1");
  pages.Click("fixedip_next");
  ASSERT_EQ(pages.LastPage(), Page("IDPassword.html"));
  ScriptSettingsReply(1);
  FillPassword("pw", false);
  pages.Click("id_pw_next");
  EXPECT_EQ(std::string(finder().newIp), "10.99.0.5");
  Settle();
  ASSERT_EQ(pages.LastPage(), Page("Setup.html"));
  Fire(CQuenloDlg::TIMER_SETTINGS_WAIT);
  const struct {
    std::vector<CameraRecord> answers;
    int code;
    const char* says;
  } ends[] = {
      {{}, 0, "accepted the address 10.99.0.5 (mask 255.255.0.0, gateway 10.99.0.1)"},
      {{Found("TAVO-C1", 0x01, "10.99.0.5")},
       2,
       "now answers at 10.99.0.5 (mask 255.255.0.0, gateway 10.99.0.1)"},
  };
  for (const auto& end : ends) {
    ScriptSearch(end.answers);
    dlg->OnTimer(CQuenloDlg::TIMER_REDISCOVER);
    Settle();
    ASSERT_EQ(pages.LastPage(), Page("ConfigureFail.html"));
    EXPECT_EQ(dlg->State().m_errorCode, end.code);
    pages.Complete();
    const std::vector<std::string> shown = pages.LastArgs("ConfigFailSetInfo");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(end.says), std::string::npos) << shown[0];
  }
  pages.Click("config_fail_retry");  // code 2: other settings
  EXPECT_EQ(pages.LastPage(), Page("NetWork.html"));
}

TEST_F(InstallFlowTest, ClosingDuringTheSettingsWaitAsksAndEndsIt) {
  ChooseOtherSubnetCamera();
  pages.AddElement("network_dhcp", "checked", true);
  pages.Click("network_next");
  ScriptSettingsReply(1);
  EXPECT_TRUE(dlg->OnCloseRequest());  // nothing sent yet: quits without a question
  FillPassword("pw", false);
  pages.Click("id_pw_next");
  Settle();
  ASSERT_TRUE(window.TimerPending(CQuenloDlg::TIMER_SETTINGS_WAIT));
  // While the camera restarts, closing asks first; "Stay" keeps the window.
  EXPECT_FALSE(dlg->OnCloseRequest());
  window.answer_yes = true;
  EXPECT_TRUE(dlg->OnCloseRequest());
  ASSERT_EQ(window.questions.size(), 2u);
  EXPECT_EQ(window.questions[0],
            "Setup A|The camera is changing its network settings. If you quit now it may not be "
            "reachable until you run the set-up again. Quit anyway?|Quit|Stay");
  dlg->OnDestroy();
  EXPECT_FALSE(dlg->HasFinder());
  // The wait's end after the shut-down starts nothing.
  Fire(CQuenloDlg::TIMER_SETTINGS_WAIT);
  EXPECT_FALSE(window.TimerPending(CQuenloDlg::TIMER_REDISCOVER));
}

TEST_F(InstallFlowTest, StartUpWithoutAWorkerShowsItsErrorAndQuits) {
  medium.WriteHtmlFile("Config.ini", dlgtest::kConfig);
  for (int missing : {1, 2, 3}) {
    SCOPED_TRACE(missing);
    window.boxes.clear();
    window.quit_codes.clear();
    pages.navigations.clear();
    dlg = std::make_unique<ScriptedDlg>(window.Services(&pages), medium.ExePath());
    dlg->fail_finder = missing == 1;
    dlg->fail_video = missing == 2;
    dlg->fail_audio = missing == 3;
    pages.SetEvents(dlg.get());
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Error Code: 0x0000000" + std::to_string(missing)});
    EXPECT_EQ(window.quit_codes, std::vector<int>{0});
    EXPECT_TRUE(pages.navigations.empty());
    pages.Click("ethernet_next");  // nothing uses a missing worker
    pages.Click("id_pw_next");
    pages.Click("list_next");
    pages.Click("finish_next");
    pages.Click("exit");
  }
}

}  // namespace
