/*
 * Builds the window procedure that the plug-in engine hands to plug-ins, answering their user
 * requests and command messages from a TFullPlayer. Requests go to Request with the request id
 * from lparam and its argument from wparam. Commands go to Command with the low 16 bits of wparam.
 * Other messages are traced and answered 0. Text answers are copied as UTF-8 into one buffer
 * shared by the whole process and returned as a pointer.
 */
#include "playback/WinampSimWindow.h"

#include <QByteArray>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Comps/Trace.h"
#include "core/AppManage.h"
#include "core/Settings.h"
#include "library/SongData.h"
#include "navigation/M3UManage.h"
#include "playback/FullPlayer.h"
#include "scanning/MediaManage.h"

namespace {

// The text answered by the last 201, 211 or 212 request; plug-ins read it until the next one.
std::mutex gTextMutex;
QByteArray gText;

// The mutex covers only the replacement of gText; the returned pointer stays valid until the next
// text answer replaces the buffer.
intptr_t AnswerText(const QString& text) {
  std::lock_guard<std::mutex> lock(gTextMutex);
  gText = text.toUtf8();
  return reinterpret_cast<intptr_t>(gText.constData());
}

void Log(const char* what, long long id) { Trace(TraceCat::Player, QString::fromUtf8(what) + QString::number(id)); }

intptr_t Request(TFullPlayer& p, const TSimWindowHooks& hooks, intptr_t id, uintptr_t arg) {
  Log("Winamp sim - WM_USER message ", id);
  // Positions, times, volume and panning arrive as a signed int.
  const int iarg = int(intptr_t(arg));
  switch (id) {
    case CDZ_IPC_GETVERSION: return 39387;
    case CDZ_IPC_STARTPLAY: p.Play(); return 0;
    case CDZ_IPC_DELETE: p.Clear(); return 0;
    // Paused is checked first: 3 means paused, 1 playing, 0 stopped.
    case CDZ_IPC_ISPLAYING: return p.IsPaused() ? 3 : p.IsPlaying() ? 1 : 0;
    // Argument 0 asks for the position in milliseconds; any other asks for the length in seconds,
    // so 245000 ms gives 245.
    case CDZ_IPC_GETOUTPUTTIME: return arg == 0 ? p.PositionMs() : p.LengthMs() / 1000;
    case CDZ_IPC_JUMPTOTIME: p.SeekMs(iarg); return 0;
    case CDZ_IPC_WRITEPLAYLIST: {
      const QString dir = Settings()->WinampDir;
      // The playlist is saved only when a folder is set, and the save result is ignored; the
      // answer is the current index.
      if (!dir.isEmpty()) (void)p.SaveToFile(dir + QStringLiteral("winamp.m3u"));
      return p.CurrentIndex;
    }
    case CDZ_IPC_SETPLAYLISTPOS: p.SetCurrentIndex(iarg); return 0;
    // The range 0–255 is scaled to 0.0–1.0, so 128 gives about 0.502.
    case CDZ_IPC_SETVOLUME: p.SetVolume(iarg / 255.0); return 0;
    // 128 is the centre: 0 gives -1.0, 128 gives 0 and 255 gives about 0.992.
    case CDZ_IPC_SETPANNING: p.SetBalance((iarg - 128) / 128.0); return 0;
    case CDZ_IPC_GETLISTLENGTH: return p.Count();
    case CDZ_IPC_GETLISTPOS: return p.CurrentIndex;
    case CDZ_IPC_GETINFO: {
      const TSongListData* s = p.CurrentSong();
      if (!s) return 0;
      if (arg == 0) return s->SamplingFrequency;
      // Bits per second become rounded kilobits: 1411200 gives 1411.
      if (arg == 1) return std::lround(s->BitRate / 1000.0);
      // Stereo as 0 or 1 becomes a channel count of 1 or 2.
      if (arg == 2) return s->Stereo + 1;
      return 0;
    }
    case CDZ_IPC_SETSKIN:
      if (arg && hooks.SetSkin) {
        // The name comes from a plug-in: read at most a path's worth of it.
        const char* name = reinterpret_cast<const char*>(arg);
        hooks.SetSkin(QString::fromUtf8(name, qsizetype(strnlen(name, 4096))));
      }
      return 0;
    case CDZ_IPC_GETSKIN: {
      if (arg) {
        // The folder goes into the plug-in's buffer only as far as its stated size allows.
        auto* buffer = reinterpret_cast<cdz_text_buffer*>(arg);
        if (buffer->text && buffer->size > 0) {
          const QByteArray folder = Settings()->WASkinPath.toUtf8();
          // One byte is kept for the terminator: with size 8 and a 20-byte folder, 7 bytes are
          // copied.
          const int n = std::min<int>(int(folder.size()), buffer->size - 1);
          std::memcpy(buffer->text, folder.constData(), size_t(n));
          buffer->text[n] = '\0';
        }
      }
      return AnswerText(hooks.SkinName ? hooks.SkinName() : Settings()->PlayerSkinName);
    }
    case CDZ_IPC_GETPLAYLISTFILE:
    case CDZ_IPC_GETPLAYLISTTITLE: {
      TSongListData* s = p.Song(iarg);
      if (!s) return 0;
      if (id == CDZ_IPC_GETPLAYLISTTITLE) return AnswerText(M3UTrackTitle(*s));
      QString path = s->SongPath;
      // For songs with an ID of 0 or more the path is resolved against its media, and whatever
      // comes back is stored on the song before it is answered.
      if (s->ID >= 0) (void)ResolveLocation(s->IDMedia, path, true);
      s->SongPath = path;
      return AnswerText(path);
    }
    default: return 0;
  }
}

intptr_t Command(TFullPlayer& p, uintptr_t id) {
  Log("Winamp sim - WM_COMMAND message ", static_cast<long long>(id));
  switch (id) {
    case 40022: p.SetContinuous(!p.Continuous); break;
    case 40023: p.SetShuffle(!p.Shuffle); break;
    case 40044: p.Previous(); break;
    case 40045: p.Play(); break;
    case 40046: p.TogglePause(); break;
    case 40047: case 40147: case 40157: p.StopAndReset(); break;
    case 40048: p.Next(); break;
    // Each step changes the volume by 0.01, and each seek by 5 seconds.
    case 40058: p.SetVolume(p.GetVolume() + 0.01); break;
    case 40059: p.SetVolume(p.GetVolume() - 0.01); break;
    case 40144: p.SeekMs(p.PositionMs() - 5000); break;
    case 40148: p.SeekMs(p.PositionMs() + 5000); break;
    case 40154: p.SetCurrentIndex(0); break;
    case 40158: p.SetCurrentIndex(p.Count() - 1); break;
    default: break;
  }
  return 0;
}

}  // namespace

TWindowProc MakeWinampSimWindowProc(TFullPlayer& player, TSimWindowHooks hooks) {
  // The player is captured by reference, so it must outlive the procedure.
  return [&player, hooks](unsigned msg, uintptr_t wparam, intptr_t lparam) -> intptr_t {
    if (!player.IsEngineActive()) return 0;
    if (msg == CDZ_WM_USER) return Request(player, hooks, lparam, wparam);
    if (msg == CDZ_WM_COMMAND) return Command(player, wparam & 0xFFFF);
    if (msg != 13 && msg != 15 && msg != 275) Log("Winamp simulation window received messsage ", msg);
    // Once the application stops running, message 129 is answered -1 and every other message 0.
    if (!AppState().AppRunning) return msg == 129 ? -1 : 0;
    if (msg == 24 || msg == 28) Trace(TraceCat::Player, "Winamp sim - ignoring.");
    else if (msg == 70) Trace(TraceCat::Player, "Winamp sim - preventing show window.");
    else if (msg != 15) Trace(TraceCat::Player, "Winamp sim - message left to the default processing");
    return 0;
  };
}
