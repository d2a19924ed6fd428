// `lumora video` end to end, on a clip ffmpeg makes from the sample photo.

#include <chrono>
#include <fstream>
#include <thread>

#include "tools/tool_runner.h"

namespace lumora_tool_test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored, and a file that cannot be opened gives an empty string.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The .npy's array bytes, after its header (its length at bytes 8 and 9).
std::string npy_slot(const std::string& npy, size_t slot, size_t bytes) {
  // The six magic bytes, two version bytes and two length bytes make the 10, and the length is
  // little-endian. Length bytes 118 and 0 put the array at 10 + 118 = 128. The casts matter where
  // char is signed, since a length byte above 127 would otherwise count as negative.
  const size_t header = 10 + static_cast<uint8_t>(npy[8]) + 256 * static_cast<uint8_t>(npy[9]);
  return npy.substr(header + slot * bytes, bytes);
}

// Makes the clips once for the whole suite, in a scratch folder its tests share. A failed ffmpeg
// run is only noted in made_, and the fatal assertion in SetUp then keeps each test body from
// running.
class VideoCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new scratch_dir;
    // Picture 45 is cropped with zoom 1.18 from x 90 and y 45, so neighbouring frames differ and a
    // wrong one shows. Ninety frames at 30 fps last 3 s. The commands are joined by &&, so a zero
    // status means both files were made.
    const std::string make =
        "cd '" + dir_->file("") +
        "' && ffmpeg -nostdin -loglevel error -y -loop 1 -i " LUMORA_SAMPLE_PHOTO
        " -vf \"zoompan=z='1+0.004*on':x='on*2':y='on':d=1:s=160x96:fps=30\" -frames:v 90"
        " -c:v libx264 -preset veryfast -g 30 -bf 2 -pix_fmt yuv420p clip.mp4"
        " && ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=1 -c:a aac audio.m4a";
    made_ = std::system(make.c_str()) == 0;
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_TRUE(made_) << "ffmpeg could not make the clips"; }

  static std::string clip() { return dir_->file("clip.mp4"); }
  static scratch_dir* dir_;
  static bool made_;
};

scratch_dir* VideoCommand::dir_ = nullptr;
bool VideoCommand::made_ = false;

TEST_F(VideoCommand, InfoPrintsTheMetadata) {
  const run_result r = run_tool("video --info " + clip());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* line : {"frames 90 (indexed)", "fps 30.000", "duration 3.000 s", "size 160x96",
                           "codec h264", "pixel format yuv420p", "rotation 0"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << " in " << r.output;
}

TEST_F(VideoCommand, EverySelectionStacksTheSameFrames) {
  // Frame 45 chosen four ways; each stack's slot holding it is the same.
  struct selection {
    std::string args;
    size_t slot;
    size_t frames;
  };
  // At 30 fps, 1.5 s is frame 45. Every 45th frame gives 0 and 45, so slot 1 of 2. Two a second
  // gives 0, 15, 30, 45, 60 and 75, so slot 3 of 6. No selection stacks all 90.
  const std::vector<selection> ways = {{"--frames 45", 0, 1},     {"--frames 80,45,3", 1, 3},
                                       {"--times 1.5,0.1", 0, 2}, {"--every 45", 1, 2},
                                       {"--fps 2", 3, 6},         {"", 45, 90}};
  // --size is width x height while the array is channels, rows, columns, so a slot is 3 * 24 * 32
  // * 4 = 9216 bytes.
  const size_t bytes = 3 * 24 * 32 * sizeof(float);
  std::string first;
  for (const selection& w : ways) {
    const std::string out = dir_->file("sel.npy");
    const run_result r =
        run_tool("video " + clip() + " " + out + " --size 32x24 --dtype f32 " + w.args);
    ASSERT_EQ(r.exit_code, 0) << w.args << ": " << r.output;
    EXPECT_NE(r.output.find("(" + std::to_string(w.frames) + ", 3, 24, 32)"), std::string::npos)
        << r.output;
    const std::string npy = read_bytes(out);
    const std::string slot = npy_slot(npy, w.slot, bytes);
    if (first.empty()) first = slot;
    EXPECT_EQ(slot, first) << w.args;
    // Each way writes the same path, so removing the file keeps a later way from being compared on
    // old bytes.
    fs::remove(out);
  }
}

TEST_F(VideoCommand, OutDirWritesOneImagePerFrame) {
  const std::string out = dir_->file("frames");
  const run_result r =
      run_tool("video " + clip() + " --out-dir " + out + " --frames 7,60 --size 40x30");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"clip_000007.png", "clip_000060.png"}) {
    const Lumora::io::image img = load(out + "/" + name);
    EXPECT_EQ(img.width, 40) << name;
    EXPECT_EQ(img.height, 30) << name;
  }
}

TEST_F(VideoCommand, RefusalsSayWhyAndLeaveNothing) {
  const std::string out = " " + dir_->file("x.npy");
  // Each row holds the arguments, the exit code and words of the message: 2 where the input cannot
  // be used, 1 where the request is refused. Frame 90 is the first one past the end, as frames
  // count from 0.
  expect_failures(
      *dir_, {
                 {"video " + dir_->file("none.mp4") + out, 2, "No such file"},
                 {"video " + dir_->file("audio.m4a") + out, 2, "no video stream"},
                 {"video " + clip() + out + " --frames 90", 1,
                  "frame 90 is outside the video's 90 frames"},
                 {"video " + clip() + out + " --times 3.5", 1, "outside the video's 0 to 3.000 s"},
                 {"video " + clip() + out + " --every 2 --frames 1", 1, "excludes"},
                 // A frame list of 3e10 entries would be built before anything else.
                 {"video " + clip() + out + " --fps 1e10", 1,
                  "--fps 1e+10 over the video's 3.000 s picks more than 1000000 frames"},
                 {"video " + clip() + out + " --out-dir " + dir_->file("d"), 1,
                  "either OUT.npy or --out-dir"},
                 {"video " + clip() + " " + dir_->file("x.png"), 1, "the stack is a .npy file"},
                 {"video " + clip() + out + " --in-format nv12 --in-size 16x16", 1, "--in-format"},
                 {"video " + clip() + " " + clip(), 1, "the stack is a .npy file"},
             });
}

TEST_F(VideoCommand, InterruptLeavesNoPartialFile) {
  std::string many;
  // Even entries ask for frame 0 and odd ones for 89, 1500 in all, which keeps the tool busy long
  // enough to be interrupted.
  for (int k = 0; k < 1500; ++k) many += (k == 0 ? "" : ",") + std::to_string(k % 2 ? 89 : 0);
  const std::string folder = dir_->file("int");
  fs::create_directory(folder);
  const pid_t pid =
      start_tool("video " + clip() + " " + folder + "/out.npy --size 480x480 --frames " + many,
                 dir_->file("int.log"));
  // Until the temporary file is being written.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The folder starts empty, so its first entry shows that writing has begun. The 20 s limit keeps
  // a tool that writes nothing from hanging the test.
  while (fs::is_empty(folder) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGINT);
  // 130 is 128 plus SIGINT's number, 2. Waiting for the exit comes first, so the folder is looked
  // at after any cleanup.
  EXPECT_EQ(wait_tool(pid), 130) << read_bytes(dir_->file("int.log"));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace lumora_tool_test
