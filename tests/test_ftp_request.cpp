// FTP and explicit FTPS requests against vsftpd: the composition of the URL
// as curl receives it, the refused operations, the settings, transfers both
// ways in passive and active mode, name listings read back, the probes,
// commands sent ahead of a transfer, the HTTP tunnel, and the faults with
// their error chains.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ZoNetwork/XnCURLError.h"
#include "curl/FtpSupport.h"
#include "curl/RequestSupport.h"
#include "support/Servers.h"
#include "support/TestSupport.h"

using namespace XnCURL;
using namespace zotest_curl;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t ReadFromFile(void* data, size_t size, size_t count, void* context) {
  return fread(data, size, count, static_cast<FILE*>(context));
}

// A request for the login of ftp, ready to go.
void Prepare(FtpReq& request, const zotest::FtpServer& ftp, bool login = true) {
  ASSERT_FALSE(request.initialize(0).IsError());
  request.setURL("localhost");
  request.setPortNumber(std::to_string(ftp.Port()));
  if (login) {
    ASSERT_FALSE(request.setCredentials("tester", "secret").IsError());
  }
  ASSERT_FALSE(request.SetConnectionTimeOut(10).IsError());
  ASSERT_FALSE(request.SetTimeOut(30).IsError());
}

CZoError Upload(FtpReq& request, const std::string& source, const std::string& path,
                const std::vector<commandInfo>& commands = kNone) {
  FILE* in = fopen(source.c_str(), "rb");
  if (in == nullptr) return FXErrorUtil::ErrorInt(FXLOC("Test::Upload"), 2, "cannot open %s", source.c_str());
  fseek(in, 0, SEEK_END);
  const long size = ftell(in);
  rewind(in);
  request.setReadFunctionPointer(in, &ReadFromFile);
  CZoError e = request.uploadFile(source.c_str(), path.c_str(), static_cast<size_t>(size), commands);
  fclose(in);
  return e;
}

std::vector<std::string> Listing(FtpReq& request, const std::string& path, const zotest::TempDir& dir,
                                 CZoError& error) {
  const std::string file = dir.File("listing.txt");
  FILE* out = fopen(file.c_str(), "wb");
  request.setWriteFunctionPointer(out, &WriteToFile);
  error = request.getFilesAndDirsInfoInFile(path);
  fclose(out);
  std::vector<FileDirInfo> entries;
  std::vector<std::string> names;
  if (error.IsError()) return names;
  error = request.Base().collectFilesAndDir(file, &entries, "");
  for (const FileDirInfo& e : entries) names.push_back(e.m_name);
  return names;
}

}  // namespace

// ---- the URL, before and as curl gets it ----

TEST(FtpRequest, TheURLCompositionTable) {
  zotest::FdLeakCheck leaks;
  const UrlRow rows[] = {
      {"host", "a/b", "", "ftp://host/a/b"},
      {"host", "/a", "21", "ftp://host:21//a"},
      {"ftp://host/", "a", "", "ftp://host/a"},
      {"host", "ftp://other/x", "", "ftp://other/x"},
      {"host", "ftp://other", "", "ftp://other/"},
      // Only one trailing slash of the server goes; the scheme is found in
      // lower case only, so an upper-case one gets a second.
      {"host//", "a", "", "ftp://host//a"},
      {"FTP://host", "a", "", "ftp://FTP://host/a"},
      // Implicit FTPS cannot be asked for: "ftps://" holds no "ftp://".
      {"ftps://host", "a", "", "ftp://ftps://host/a"},
      // "sftp://" does hold it: no second scheme.
      {"sftp://host", "a", "", "sftp://host/a"},
      {"host", "x/", "", "ftp://host/x/"},
  };
  const int closed = zotest::PickFreePort();
  for (const UrlRow& row : rows) {
    Composed c;
    ASSERT_NO_FATAL_FAILURE(Compose<XnFTPReq>(row, closed, c));
    EXPECT_EQ(c.url, row.url) << row.server << " + " << row.path;
    EXPECT_TRUE(c.sent.Is(CurlCode(CURLE_COULDNT_CONNECT))) << c.sent.AsString();
    // curl reads a second scheme as a host and a path of its own.
    if (std::string(row.url).find("://", 6) == std::string::npos) {
      EXPECT_EQ(c.effective, row.url);
    }
  }
}

TEST(FtpRequest, NotInitialized) {
  FtpReq request;
  std::string url, server, path;
  std::vector<FileDirInfo> entries;
  bool flag = false;
  for (CZoError e : {request.SetFTPResponseTimeOut(5), request.setFTPAuth(CURLSSH_AUTH_ANY), request.setSSL(),
                     request.setActiveMode("", ""), request.disableActiveMode(), request.setDefaults(),
                     request.getFullWorkingURL(url), request.Split(server, path), request.IsFile("x", flag),
                     request.Success(flag), request.Base().collectFilesAndDir("x", &entries, "")}) {
    EXPECT_TRUE(e.Is(IntCode(1))) << e.AsString();
    EXPECT_TRUE(Contains(e, "Call initialize function before any other function.")) << e.AsString();
  }
}

TEST(FtpRequest, TheSettersAndTheSuccessRule) {
  FtpReq request;
  ASSERT_FALSE(request.initialize(0).IsError());
  EXPECT_FALSE(request.SetFTPResponseTimeOut(5).IsError());
  // Named for FTP, meant for SSH: it is set all the same.
  EXPECT_FALSE(request.setFTPAuth(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD).IsError());
  EXPECT_FALSE(request.setSSL().IsError());
  EXPECT_FALSE(request.setActiveMode("127.0.0.1", "0").IsError());
  EXPECT_FALSE(request.disableActiveMode().IsError());
  EXPECT_FALSE(request.setDefaults().IsError());
  // curl refuses a negative time-out, with its own code.
  CZoError e = request.SetFTPResponseTimeOut(-1);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_BAD_FUNCTION_ARGUMENT))) << e.AsString();
  EXPECT_TRUE(Contains(e, "Failed to set option [112]"));
  EXPECT_EQ(request.LastCurlCode(), CURLE_BAD_FUNCTION_ARGUMENT);
  struct {
    int code;
    bool ok;
  } table[] = {{0, true}, {99, false}, {100, true}, {150, true}, {226, true}, {350, true}, {399, true},
               {400, false}, {450, false}, {550, false}, {-150, false}, {-1, false}};
  for (const auto& row : table) {
    request.SetResponseCode(row.code);
    bool ok = !row.ok;
    ASSERT_FALSE(request.Success(ok).IsError());
    EXPECT_EQ(ok, row.ok) << row.code;
  }
}

TEST(FtpRequest, PostGetPutAndDeleteAreRefused) {
  zotest::FdLeakCheck leaks;
  FtpReq request;
  ASSERT_FALSE(request.initialize(0).IsError());
  request.setURL("127.0.0.1");
  request.setPortNumber(std::to_string(zotest::PickFreePort()));
  const char buffer[] = "x";
  struct {
    CZoError error;
    int type;
  } refused[] = {{request.doGetOperation("a", kNone), opGet},
                 {request.doPostOperation("a", "text", kNone), opPostString},
                 {request.doPostOperation("a", buffer, 1L, kNone), opPostBuffer},
                 {request.doPutOperation("a", buffer, 1L, kNone), opCustomRequest},
                 {request.doDeleteOperation("a", buffer, 1L, kNone), opCustomRequest}};
  for (const auto& r : refused) {
    EXPECT_TRUE(r.error.Is(IntCode(101))) << r.error.AsString();
    EXPECT_TRUE(Contains(r.error, "Invalid OpType [" + std::to_string(r.type) + "] for FTP protocol"))
        << r.error.AsString();
    EXPECT_TRUE(Contains(r.error, "XnProtocolReq::SendReqest"));
  }
  // The object stays usable: no option of the refused request is left.
  std::string body;
  EXPECT_TRUE(Fetch(request, "a", body).Is(CurlCode(CURLE_COULDNT_CONNECT)));
}

// ---- live transfers ----

class FtpLive : public ::testing::Test {
protected:
  void SetUp() override {
    ZOTEST_REQUIRE_TOOL("vsftpd");
    ftp.reset(new zotest::FtpServer(zotest::FtpServer::Options{}));
    ASSERT_TRUE(ftp->Ok()) << ftp->Reason();
    ftp->AddFile("pub/hello.txt", "hello over ftp\n");
    ftp->AddFile("pub/b r.txt", "blank\n");
    ftp->AddDir("pub/sub");
  }
  zotest::FdLeakCheck leaks;
  zotest::TempDir local;
  std::unique_ptr<zotest::FtpServer> ftp;
};

TEST_F(FtpLive, DownloadInPassiveAndActiveMode) {
  FtpReq request;
  Prepare(request, *ftp);
  std::string body;
  CZoError e = Fetch(request, "pub/hello.txt", body);
  ASSERT_FALSE(e.IsError()) << e.AsString() << ftp->Log();
  EXPECT_EQ(body, "hello over ftp\n");
  // Active mode with both halves empty: curl's "-", the address of the
  // control connection; the server connects back.
  ASSERT_FALSE(request.setActiveMode("", "").IsError());
  e = Fetch(request, "pub/hello.txt", body);
  ASSERT_FALSE(e.IsError()) << e.AsString() << ftp->Log();
  EXPECT_EQ(body, "hello over ftp\n");
  const std::string log = ftp->Log();
  EXPECT_TRUE(Contains(log, "\"EPRT |1|127.0.0.1|") || Contains(log, "\"PORT 127,0,0,1,")) << log;
  // And passive again. A blank is the caller's to encode: curl refuses it
  // in a URL (its code 3).
  ASSERT_FALSE(request.disableActiveMode().IsError());
  EXPECT_TRUE(Fetch(request, "/pub/b r.txt", body).Is(CurlCode(CURLE_URL_MALFORMAT)));
  std::string encoded;
  request.URLEncodePath("/pub/b r.txt", encoded);
  e = Fetch(request, encoded, body);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_EQ(body, "blank\n");
}

TEST_F(FtpLive, UploadIntoMissingFoldersAndTheOptionThatStays) {
  FtpReq request;
  Prepare(request, *ftp);
  // A fresh object does not create the folders of a download's path.
  std::string body;
  CZoError e = Fetch(request, "before/x.txt", body);
  EXPECT_TRUE(e.IsError());
  struct stat info;
  EXPECT_NE(stat((ftp->Root() + "/before").c_str(), &info), 0);

  e = Upload(request, local.Write("up.txt", "stored by the library"), "new/deep/up.txt");
  ASSERT_FALSE(e.IsError()) << e.AsString() << ftp->Log();
  EXPECT_EQ(zotest::ReadFile(ftp->Root() + "/new/deep/up.txt"), "stored by the library");
  // After an upload the creation of folders stays on: a download of a file
  // in a missing folder makes the folder, then fails on the file.
  e = Fetch(request, "after/x.txt", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_REMOTE_FILE_NOT_FOUND))) << e.AsString();
  EXPECT_EQ(stat((ftp->Root() + "/after").c_str(), &info), 0) << ftp->Log();
  // The upload's own options are gone: the next download is a download.
  e = Fetch(request, "new/deep/up.txt", body);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_EQ(body, "stored by the library");
}

TEST_F(FtpLive, ANameListingReadBack) {
  FtpReq request;
  Prepare(request, *ftp);
  CZoError e = CZoError::Success();
  std::vector<std::string> names = Listing(request, "pub", local, e);
  ASSERT_FALSE(e.IsError()) << e.AsString() << ftp->Log();
  std::sort(names.begin(), names.end());
  // Names only, not the long lines of a full listing.
  EXPECT_EQ(names, (std::vector<std::string>{"b r.txt", "hello.txt", "sub"}));
  EXPECT_TRUE(Contains(ftp->Log(), "\"NLST\"")) << ftp->Log();
  // The listing option is gone: the next download is the file, not its name.
  std::string body;
  ASSERT_FALSE(Fetch(request, "pub/hello.txt", body).IsError());
  EXPECT_EQ(body, "hello over ftp\n");
  // Anonymous too.
  FtpReq anonymous;
  Prepare(anonymous, *ftp, false);
  names = Listing(anonymous, "/pub/", local, e);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(FtpLive, TheProbes) {
  FtpReq request;
  Prepare(request, *ftp);
  bool isFile = false;
  CZoError e = request.IsFile("pub/hello.txt", isFile);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_TRUE(isFile);
  EXPECT_EQ(request.LastCurlCode(), CURLE_REMOTE_ACCESS_DENIED);
  e = request.IsFile("pub/sub", isFile);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_FALSE(isFile);
  // A path that is neither can be no folder: curl's 9 again, a "file".
  e = request.IsFile("pub/none", isFile);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_TRUE(isFile);

  double size = 0;
  e = request.getFileInfo("pub/hello.txt", size);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_EQ(size, 15.0);
  // The connection check probes the current path.
  e = request.checkConnection();
  EXPECT_FALSE(e.IsError()) << e.AsString();
  bool exists = false;
  ASSERT_FALSE(request.checkIfFileOrDirExists("pub/hello.txt", true, exists).IsError());
  EXPECT_TRUE(exists);
  ASSERT_FALSE(request.checkIfFileOrDirExists("pub/sub", false, exists).IsError());
  EXPECT_TRUE(exists);
  ASSERT_FALSE(request.checkIfFileOrDirExists("pub/gone", false, exists).IsError());
  EXPECT_FALSE(exists);
  // A missing file: the probe itself fails with curl's code, stated as such.
  e = request.checkIfFileOrDirExists("pub/gone.txt", true, exists);
  EXPECT_TRUE(e.Is(IntCode(1))) << e.AsString();
  EXPECT_TRUE(Contains(e, "Failed to check if File exists.Error Code : [78]")) << e.AsString();
}

TEST_F(FtpLive, AProbeAfterADownloadReachesTheDiscardingWriter) {
  // curl hands the header lines of a probe ("Content-Length: 15") to the body
  // writer; after a download the object's writer is gone and the probe must
  // not land on a null file.
  FtpReq request;
  Prepare(request, *ftp);
  std::string body;
  ASSERT_FALSE(Fetch(request, "pub/hello.txt", body).IsError());
  double size = 0;
  CZoError e = request.getFileInfo("pub/hello.txt", size);
  ASSERT_FALSE(e.IsError()) << e.AsString();
  EXPECT_EQ(size, 15.0);
  bool flag = false;
  ASSERT_FALSE(request.IsFile("pub/sub", flag).IsError());
  ASSERT_FALSE(request.checkIfFileOrDirExists("pub/hello.txt", true, flag).IsError());
  EXPECT_EQ(body, "hello over ftp\n");  // the old sink got nothing more
  // A fresh object keeps curl's own default, standard output.
  FtpReq fresh;
  Prepare(fresh, *ftp);
  std::string printed = CaptureStdout(local.File("stdout.txt"), [&] { (void)fresh.getFileInfo("pub/hello.txt", size); });
  EXPECT_TRUE(Contains(printed, "Content-Length: 15")) << printed;
}

TEST_F(FtpLive, CommandsAheadOfTheTransfer) {
  FtpReq request;
  Prepare(request, *ftp);
  std::string body;
  // Each pair goes out as "key:value", in key order, before the transfer.
  std::vector<commandInfo> commands{{"MKD made", "b"}, {"MKD made", "a"}, {"MKD other", ""}};
  request.setWriteFunctionPointer(&body, &CollectInto);
  CZoError e = request.download("pub/hello.txt", commands);
  ASSERT_FALSE(e.IsError()) << e.AsString() << ftp->Log();
  struct stat info;
  // The later value of a key wins.
  EXPECT_EQ(stat((ftp->Root() + "/made:a").c_str(), &info), 0) << ftp->Log();
  EXPECT_NE(stat((ftp->Root() + "/made:b").c_str(), &info), 0);
  // An empty value still has its colon.
  EXPECT_EQ(stat((ftp->Root() + "/other:").c_str(), &info), 0) << ftp->Log();
  EXPECT_EQ(request.QuoteList(), nullptr);
  // The list is gone after the request: the next one sends no command.
  const size_t before = ftp->Log().size();
  ASSERT_FALSE(Fetch(request, "pub/hello.txt", body).IsError());
  EXPECT_FALSE(Contains(ftp->Log().substr(before), "MKD")) << ftp->Log().substr(before);
  // A command the server refuses fails the request.
  request.setWriteFunctionPointer(&body, &CollectInto);
  e = request.download("pub/hello.txt", {{"BOGUS", "x"}});
  EXPECT_TRUE(e.Is(CurlCode(CURLE_QUOTE_ERROR))) << e.AsString();
}

TEST(FtpsLive, ExplicitTlsWithTheThrowawayCa) {
  ZOTEST_REQUIRE_TOOL("vsftpd");
  zotest::FdLeakCheck leaks;
  zotest::FtpServer::Options options;
  options.tls = true;
  zotest::FtpServer ftp(options);
  ASSERT_TRUE(ftp.Ok()) << ftp.Reason();
  ftp.AddFile("secret.txt", "over tls\n");
  // Without TLS the login is refused (the server wants it).
  FtpReq plain;
  Prepare(plain, ftp);
  std::string body;
  CZoError e = Fetch(plain, "secret.txt", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_LOGIN_DENIED))) << e.AsString();
  // With it, the login passes; only the control connection is protected, so
  // this server, which wants the data connection protected too for its
  // login, refuses the transfer itself (522).
  FtpReq request;
  Prepare(request, ftp);
  ASSERT_FALSE(request.setSSL().IsError());
  ASSERT_FALSE(request.setSecured(true, ftp.CaFile()).IsError());
  e = Fetch(request, "secret.txt", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_FTP_COULDNT_RETR_FILE))) << e.AsString();
  EXPECT_TRUE(Contains(e, "RETR response: 522")) << e.AsString();
  EXPECT_TRUE(Contains(ftp.Log(), "230 Login successful.")) << ftp.Log();
  // Anonymous sessions may keep their data in the clear: the whole transfer.
  FtpReq anonymous;
  Prepare(anonymous, ftp, false);
  ASSERT_FALSE(anonymous.setSSL().IsError());
  ASSERT_FALSE(anonymous.setSecured(true, ftp.CaFile()).IsError());
  e = Fetch(anonymous, "secret.txt", body);
  ASSERT_FALSE(e.IsError()) << e.AsString() << ftp.Log();
  EXPECT_EQ(body, "over tls\n");
  EXPECT_TRUE(Contains(ftp.Log(), "\"AUTH ")) << ftp.Log();
  // Certificates are checked: without the CA the handshake fails.
  FtpReq untrusted;
  Prepare(untrusted, ftp, false);
  ASSERT_FALSE(untrusted.setSSL().IsError());
  e = Fetch(untrusted, "secret.txt", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_PEER_FAILED_VERIFICATION))) << e.AsString();
}

// ---- through an HTTP proxy ----

TEST(FtpProxy, ATunnelThroughTheProxyAndTheOptionPutBack) {
  ZOTEST_REQUIRE_TOOL("vsftpd");
  ZOTEST_REQUIRE_TOOL("tinyproxy");
  zotest::FdLeakCheck leaks;
  zotest::FtpServer ftp({});
  ASSERT_TRUE(ftp.Ok()) << ftp.Reason();
  ftp.AddFile("t.txt", "tunnelled\n");
  zotest::ForwardProxy proxy("puser", "ppass");
  ASSERT_TRUE(proxy.Ok()) << proxy.Reason();
  const std::string target = "localhost:" + std::to_string(ftp.Port());

  FtpReq request;
  Prepare(request, ftp);
  ASSERT_FALSE(request.setProxyDetails("127.0.0.1", "puser", "ppass", std::to_string(proxy.Port())).IsError());
  std::string body;
  CZoError e = Fetch(request, "t.txt", body);
  ASSERT_FALSE(e.IsError()) << e.AsString() << proxy.Log();
  EXPECT_EQ(body, "tunnelled\n");
  std::vector<std::string> forwarded = proxy.ForwardedUrls();
  ASSERT_FALSE(forwarded.empty()) << proxy.Log();
  EXPECT_EQ(forwarded[0], target);

  // A refused request still goes through the undoing: with a proxy set, the
  // tunnel option is back at 0, so the bare handle now asks the proxy for
  // the ftp:// URL as a plain request instead of a tunnel.
  EXPECT_TRUE(request.doGetOperation("t.txt", kNone).Is(IntCode(101)));
  ASSERT_FALSE(request.DisableProxy().IsError());
  EXPECT_TRUE(request.getIsProxySet());  // stays true, so the option is still reset
  EXPECT_TRUE(request.doGetOperation("t.txt", kNone).Is(IntCode(101)));
  const std::string url = "ftp://" + target + "/t.txt";
  const std::string proxyUrl = "http://puser:ppass@127.0.0.1:" + std::to_string(proxy.Port());
  CurlWrapper::xn_curl_easy_setopt(request.Handle(), CURLOPT_PROXY, proxyUrl.c_str());
  CurlWrapper::xn_curl_easy_setopt(request.Handle(), CURLOPT_URL, url.c_str());
  // The proxy hands the request on as HTTP, which the FTP server never answers.
  CurlWrapper::xn_curl_easy_setopt(request.Handle(), CURLOPT_TIMEOUT, 2L);
  (void)CurlWrapper::xn_curl_easy_perform(request.Handle());
  // (curl puts the login into the URL it hands the proxy.)
  EXPECT_TRUE(Contains(proxy.Log(), "GET ftp://tester:secret@" + target + "/t.txt HTTP/1.1")) << proxy.Log();

  // The same without a proxy set through the object: the option stays at 1
  // and the bare handle tunnels.
  FtpReq direct;
  Prepare(direct, ftp);
  EXPECT_TRUE(direct.doGetOperation("t.txt", kNone).Is(IntCode(101)));
  EXPECT_FALSE(direct.getIsProxySet());
  CurlWrapper::xn_curl_easy_setopt(direct.Handle(), CURLOPT_PROXY, proxyUrl.c_str());
  const std::string directUrl = "ftp://tester:secret@" + target + "/t.txt";
  CurlWrapper::xn_curl_easy_setopt(direct.Handle(), CURLOPT_URL, directUrl.c_str());
  body.clear();
  const size_t tunnels = proxy.ForwardedUrls().size();
  CurlWrapper::xn_curl_easy_setopt(direct.Handle(), CURLOPT_WRITEFUNCTION, reinterpret_cast<void*>(&CollectInto));
  CurlWrapper::xn_curl_easy_setopt(direct.Handle(), CURLOPT_WRITEDATA, static_cast<void*>(&body));
  EXPECT_EQ(CurlWrapper::xn_curl_easy_perform(direct.Handle()), CURLE_OK) << proxy.Log();
  EXPECT_EQ(body, "tunnelled\n");
  forwarded = proxy.ForwardedUrls();
  ASSERT_GT(forwarded.size(), tunnels) << proxy.Log();
  EXPECT_EQ(forwarded[tunnels], target);
}

// ---- faults ----

TEST_F(FtpLive, AWrongPasswordAMissingFileAndAClosedPort) {
  FtpReq wrong;
  Prepare(wrong, *ftp);
  ASSERT_FALSE(wrong.setCredentials("tester", "wrong").IsError());
  std::string body;
  CZoError e = Fetch(wrong, "pub/hello.txt", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_LOGIN_DENIED))) << e.AsString();
  EXPECT_TRUE(Contains(e, "CURL perform failed.Curl ErrorCode : [67]")) << e.AsString();
  EXPECT_TRUE(Contains(e, "XnProtocolReq::Execute"));
  EXPECT_TRUE(Contains(e, "XnProtocolReq::SendReqest"));
  EXPECT_TRUE(Contains(e, "XnProtocolReq::download"));

  FtpReq request;
  Prepare(request, *ftp);
  e = Fetch(request, "pub/missing.txt", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_REMOTE_FILE_NOT_FOUND))) << e.AsString();
  EXPECT_TRUE(Contains(e, "XnProtocolReq::download"));
  int code = 0;
  std::string message;
  request.getLastCurlErrorCodeAndErrorMsg(code, message);
  EXPECT_EQ(code, CURLE_REMOTE_FILE_NOT_FOUND);
  // A failed transfer leaves the response code of the request before: none.
  request.getLastServerResponseCode(code);
  EXPECT_EQ(code, 0);

  FtpReq nowhere;
  ASSERT_FALSE(nowhere.initialize(0).IsError());
  nowhere.setURL("ftp://127.0.0.1:" + std::to_string(zotest::PickFreePort()));
  e = Fetch(nowhere, "x", body);
  EXPECT_TRUE(e.Is(CurlCode(CURLE_COULDNT_CONNECT))) << e.AsString();
  EXPECT_TRUE(Contains(e, "XnProtocolReq::Execute"));
}

namespace {

// A small FTP peer that serves one login and, on RETR, announces 1000 bytes,
// sends 100 and closes the data connection.
class CuttingFtpPeer {
public:
  CuttingFtpPeer() {
    m_listen = Listen(m_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CuttingFtpPeer() {
    shutdown(m_listen, SHUT_RDWR);
    close(m_listen);
    m_thread.join();
  }
  int Port() const { return m_port; }

private:
  static int Listen(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return fd;
  }
  static void Send(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }
  void Serve() {
    int control = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (control < 0) return;
    int dataPort = 0;
    int passive = Listen(dataPort);
    Send(control, "220 cutting peer\r\n");
    std::string pending;
    char buffer[512];
    for (;;) {
      size_t end = pending.find("\r\n");
      if (end == std::string::npos) {
        ssize_t got = read(control, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        continue;
      }
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 2);
      std::string verb = line.substr(0, line.find(' '));
      if (verb == "USER") {
        Send(control, "331 password\r\n");
      } else if (verb == "PASS") {
        Send(control, "230 in\r\n");
      } else if (verb == "PWD") {
        Send(control, "257 \"/\"\r\n");
      } else if (verb == "EPSV") {
        Send(control, "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort) + "|)\r\n");
      } else if (verb == "TYPE") {
        Send(control, "200 ok\r\n");
      } else if (verb == "SIZE") {
        Send(control, "213 1000\r\n");
      } else if (verb == "RETR") {
        int data = accept4(passive, nullptr, nullptr, SOCK_CLOEXEC);
        Send(control, "150 Opening BINARY mode data connection (1000 bytes)\r\n");
        if (data >= 0) {
          Send(data, std::string(100, 'x'));
          close(data);
        }
        Send(control, "426 Connection closed; transfer aborted\r\n");
      } else if (verb == "QUIT") {
        Send(control, "221 bye\r\n");
        break;
      } else {
        Send(control, "502 not here\r\n");
      }
    }
    close(passive);
    close(control);
  }
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace

TEST(FtpFaults, TheDataConnectionClosedMidTransfer) {
  zotest::FdLeakCheck leaks;
  std::string body;
  {
    CuttingFtpPeer peer;
    FtpReq request;
    ASSERT_FALSE(request.initialize(0).IsError());
    request.setURL("127.0.0.1");
    request.setPortNumber(std::to_string(peer.Port()));
    ASSERT_FALSE(request.setCredentials("u", "p").IsError());
    ASSERT_FALSE(request.SetTimeOut(10).IsError());
    CZoError e = Fetch(request, "big.bin", body);
    ASSERT_TRUE(e.IsError());
    EXPECT_TRUE(e.Is(CurlCode(CURLE_PARTIAL_FILE)) || e.Is(CurlCode(CURLE_RECV_ERROR)) ||
                e.Is(CurlCode(CURLE_FTP_COULDNT_RETR_FILE)))
        << e.AsString();
    EXPECT_TRUE(Contains(e, "XnProtocolReq::Execute"));
    EXPECT_TRUE(Contains(e, "XnProtocolReq::download"));
  }
  EXPECT_EQ(body, std::string(100, 'x'));
}
