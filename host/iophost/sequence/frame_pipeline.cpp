// SPDX-License-Identifier: Apache-2.0
#include "sequence/frame_pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "DDImage/NukeWrapper.h"
#include "DDImage/PixelIop.h"
#include "engine/node_engine.h"
#include "exit_guard.h"
#include "frame_renderer.h"
#include "picture/complete_output.h"
#include "picture/picture_libraries.h"
#include "picture/picture_writer.h"
#include "process/console.h"
#include "process/crash_report.h"
#include "process/interruption.h"
#include "sequence/frame_sequence.h"
#include "sequence/frames_in_flight.h"
#include "signal_stack.h"

namespace iophost {

namespace {

// What a frame is called in messages: OUT, and its frame number when it has one.
std::string making(long frame, const std::string& out, const RenderSettings& settings) {
  return settings.still ? out : out + " (frame " + std::to_string(frame) + ")";
}

}  // namespace

void render_part(HostNode& node, PicturePart& part, PicturePart* mask, RenderPool& pool,
                 const std::string& what, const std::function<void(double)>& rows_done) {
  bind_channels(part);
  if (mask) bind_channels(*mask, false);
  std::unique_ptr<PlanarImage> output;
  {
    NodeEvaluation evaluation(node.op(), *part.image, mask ? mask->image.get() : nullptr, what);
    const DD::Image::IopInfo& window = evaluation.window();
    output = evaluation.output_planes();
    const int rows = std::max(1, window.t - window.y);
    std::function<void(int)> progress;
    if (rows_done) progress = [&](int done) { rows_done(static_cast<double>(done) / rows); };
    evaluation.render(*output, pool, window.y, window.t, progress);
  }
  part.image = std::move(output);  // the input's planes go once the node no longer reads them
}

bool rows_stand_alone(DD::Image::Iop& op) {
  return dynamic_cast<DD::Image::PixelIop*>(&op) != nullptr ||
         dynamic_cast<DD::Image::NukeWrapper*>(&op) != nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string message_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

// A step of a job that one stage completes, once, and the next waits for: only its owner
// completes it, so that no stage can undo another's. Under mutex_.
class Completion {
 public:
  bool complete() const { return complete_; }
  void set() { complete_ = true; }

 private:
  bool complete_ = false;
};

// A frame's pixels: what moves from reading to rendering to writing.
struct Planes {
  std::vector<PicturePart> parts;
  std::shared_ptr<PicturePart> mask;  // the mask input's picture of this frame, or a still's
};

// A frame in bands: its one part is read, rendered and written at once, a band of rows after
// another, by its reading, the node and its writing. Each of the three holds the part and the
// last to let go frees it. Scan lines of the file, from the top, under mutex_.
struct Band {
  std::shared_ptr<PicturePart> part;
  std::shared_ptr<PicturePart> mask;
  std::atomic<int> rows_read{0};  // also read without mutex_ by the node's input
  int rows_rendered = 0;
  bool read_done = false;
};

// One frame on its way through the pipeline; under mutex_ but for what only its worker touches.
struct Job {
  Job(long index_in_run, long frame_number, const std::string& in_path, const std::string& out_path)
      : index(index_in_run), frame(frame_number), in(in_path), out(out_path) {}

  const long index;  // in the run
  const long frame;
  const std::string in, out;
  Clock::time_point started;  // its read begins; its worker's
  // A job's planes belong to one stage at a time: its worker's while it reads them, the job's
  // while they wait for the node (decoded) or for its worker (rendered), the run's thread's
  // while the node renders them. Whoever lets a job go frees only what it holds.
  Completion decoded;     // by its worker: the planes wait for the node (in bands: rows come in)
  Completion rendered;    // by the run's thread: the planes wait for its worker to write them
  Completion done;        // by the task that ends it: nothing of it is held by a worker any more
  bool skipped = false;   // OUT is complete already: nothing to read, render or write
  bool in_place = false;  // OUT was renamed into place, whatever came after
  Planes planes;          // while decoded or rendered
  std::unique_ptr<Band> band;
  double memory = 0;  // of the frames' memory, while its worker holds its planes
  std::exception_ptr error;
};

class Pipeline {
 public:
  Pipeline(const RenderSettings& settings, double frames_memory,
           std::shared_ptr<PicturePart> still_mask, bool in_bands, FrameReport& report)
      : settings_(settings),
        memory_(frames_memory),
        still_mask_(std::move(still_mask)),
        report_(report),
        in_bands_(in_bands) {}

  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop(kStopAll);  // nothing left that has not finished is put in place
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  /// Renders the frames, starting each job as there is room for it, as render_frames() says.
  void run(HostNode& node, Animation& animation, const FrameList& frames, const std::string& in,
           const std::string& out, unsigned in_flight);

 private:
  // A task for a worker: a job from its start, or the writing of a frame in bands, which
  // takes the job's writer with it.
  struct Task {
    Job* job;
    std::unique_ptr<PictureWriter> band_writer;
  };

  // The threads that take the jobs, as many as may be started and not yet put in place, for
  // the whole run. One that cannot start leaves its jobs to the others.
  void start_workers(long count) {
    if (settings_.most_workers > 0) count = std::min(count, settings_.most_workers);
    for (long i = 0; i < count; ++i) {
      try {
        workers_.emplace_back([this] { serve(); });
      } catch (const std::system_error& e) {
        if (workers_.empty()) throw RunError(std::string("cannot start a thread: ") + e.what());
        break;
      }
    }
  }

  // A worker: the queued tasks, oldest first, until the pipeline goes.
  void serve() {
    const SignalStack signal_stack;
    const ExitGuard exit_guard;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
      if (queued_.empty()) return;
      Task task = std::move(queued_.front());
      queued_.pop_front();
      lock.unlock();
      if (task.band_writer) {
        write_in_bands(*task.job, std::move(task.band_writer));
      } else {
        work(*task.job);
      }
      lock.lock();
    }
  }

  // Queues a new job for the workers, under mutex_.
  void start(long index, long frame, const std::string& in, const std::string& out) {
    jobs_.emplace_back(index, frame, in, out);
    queued_.push_back(Task{&jobs_.back(), nullptr});
    changed_.notify_all();
  }

  static const long kNotStopped = -2;  // stopped_at_ while every job may go on
  static const long kStopAll = -1;     // stopped_at_ when no job is to be put in place

  bool stopped() const { return stopped_at_ != kNotStopped; }
  bool abandoned(const Job& job) const { return stopped() && job.index > stopped_at_; }
  // Under mutex_: the job is not to be put in place.
  bool given_up(const Job& job) const { return job.error || abandoned(job); }

  // Abandons every job after `index`, under mutex_.
  void stop(long index) {
    if (!stopped() || index < stopped_at_) stopped_at_ = index;
    changed_.notify_all();
  }

  // Under mutex_: the job failed with `error`, and the jobs after it are abandoned.
  void fail(Job& job, std::exception_ptr error) {
    if (!job.error) job.error = std::move(error);
    stop(job.index);
  }

  // The job from its start, on its worker, which holds its writer and, but while the node
  // renders them, its planes.
  void work(Job& job) {
    std::unique_ptr<PictureWriter> writer;
    Planes planes;
    try {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job.started = Clock::now();
      }
      const WorkInProgress in_progress(making(job.frame, job.out, settings_), job.index);
      const bool skipped =
          settings_.skip_existing && complete_already(job.in, job.out, settings_.command_line);
      if (skipped) {
        if (!take_memory(job, 0)) return end(job, std::move(writer), std::move(planes));
      } else {
        check_output_path(job.out, settings_.create_dirs);
        const std::unique_ptr<PictureReader> opened = open_picture(job.in);
        PictureReader& reader = *opened;
        writer = open_writer(job.out, reader.parts(), settings_.command_line, job.in);
        std::unique_ptr<PictureReader> mask;  // this frame's, unless a still serves every frame
        if (!still_mask_ && !settings_.mask.empty()) {
          mask = open_picture(frame_path(settings_.mask, job.frame));
        }
        // Each frame as it is read: frames of a sequence need not be all of one size.
        const double bytes =
            frame_bytes(reader.parts()) + (mask ? part_bytes(mask->parts().front()) : 0.0);
        if (!take_memory(job, bytes)) return end(job, std::move(writer), std::move(planes));
        planes.mask = mask ? std::make_shared<PicturePart>(mask->read_part(0)) : still_mask_;
        if (planes.mask) warn_of_a_mask_of_another_size(*planes.mask, reader.parts().front());
        if (in_bands_ && reader.parts().size() == 1) {
          return read_in_bands(job, reader, std::move(writer), std::move(planes.mask));
        }
        for (size_t i = 0; i < reader.parts().size(); ++i) {
          planes.parts.push_back(reader.read_part(static_cast<int>(i)));
        }
      }
      {
        std::unique_lock<std::mutex> lock(mutex_);
        job.skipped = skipped;
        job.planes = std::move(planes);
        job.decoded.set();
        changed_.notify_all();
        changed_.wait(lock, [&] { return job.rendered.complete() || given_up(job); });
        // Back from the job, unless the run's thread still holds them: it lets them go then.
        planes = std::move(job.planes);
        if (given_up(job)) return end(job, std::move(writer), std::move(planes), lock);
      }
      for (size_t i = 0; i < planes.parts.size(); ++i) {
        writer->write_part(static_cast<int>(i), planes.parts[i]);
        planes.parts[i] = PicturePart();  // its memory back before the wait for the turn
      }
      planes = Planes();
      put_in_place(job, std::move(writer));
    } catch (...) {
      writer.reset();  // the temporary file goes before the failure is told
      planes = Planes();
      std::unique_lock<std::mutex> lock(mutex_);
      fail(job, failure_making(making(job.frame, job.out, settings_)));
      end(job, nullptr, Planes(), lock);
    }
  }

  // The rows of the job's one part, read a chunk at a time while the node renders those read
  // and a second task writes those rendered. That task takes the writer and finishes the job.
  void read_in_bands(Job& job, PictureReader& reader, std::unique_ptr<PictureWriter> writer,
                     std::shared_ptr<PicturePart> mask) {
    const std::shared_ptr<PicturePart> part = std::make_shared<PicturePart>(reader.start_part(0));
    const std::vector<float*> planes = planes_of(*part);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.band.reset(new Band);
      job.band->part = part;
      job.band->mask = std::move(mask);
      job.band->rows_read = job.band->rows_rendered = part->spec.y;
      job.decoded.set();
      queued_.push_back(Task{&job, std::move(writer)});
      changed_.notify_all();
    }
    std::exception_ptr failure;
    try {
      reader.read_rows(0, *part, planes, [&](int scanline_end) {
        std::lock_guard<std::mutex> lock(mutex_);
        job.band->rows_read = scanline_end;
        changed_.notify_all();
        return !given_up(job);
      });
    } catch (...) {
      failure = failure_making(making(job.frame, job.out, settings_));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure) fail(job, failure);
    job.band->read_done = true;
    changed_.notify_all();
  }

  // The second task of a frame in bands: each chunk written once the node rendered it, then,
  // once the reading is over too, the frame put in place as any other.
  void write_in_bands(Job& job, std::unique_ptr<PictureWriter> writer) {
    std::shared_ptr<PicturePart> part;
    try {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        part = job.band->part;
      }
      const WorkInProgress in_progress(making(job.frame, job.out, settings_), job.index);
      // Scan lines from the top: those before `chunk` are encoded, those before `released` given
      // back, since no one reads the node's output once it is written.
      int released = part->spec.y, chunk = part->spec.y;
      const bool whole = writer->write_part(0, *part, [&](int scanline_end) {
        if (released < chunk) {
          part->output->release_rows(static_cast<int>(host_row(part->spec, chunk - 1)),
                                     static_cast<int>(host_row(part->spec, released) + 1));
          released = chunk;
        }
        chunk = scanline_end;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return job.band->rows_rendered >= scanline_end || given_up(job); });
        return !given_up(job);
      });
      part.reset();
      std::unique_lock<std::mutex> lock(mutex_);
      // The reading may still fail on what it reads after the last rows.
      changed_.wait(lock, [&] { return job.band->read_done || given_up(job); });
      if (!whole || given_up(job)) return end(job, std::move(writer), Planes(), lock);
      lock.unlock();
      put_in_place(job, std::move(writer));
    } catch (...) {
      writer.reset();
      part.reset();
      std::unique_lock<std::mutex> lock(mutex_);
      fail(job, failure_making(making(job.frame, job.out, settings_)));
      end(job, nullptr, Planes(), lock);
    }
  }

  // IN's part of a frame in bands as the node's input: a row not read yet is waited for, so
  // that the node may read rows beyond the band it renders.
  class RowsAsRead : public DD::Image::Iop {
   public:
    RowsAsRead(Pipeline& pipeline, Job& job, PicturePart& part)
        : Iop(nullptr), pipeline_(pipeline), job_(job), part_(part) {
      info_ = part.image->info();
      out_channels_ = info_.channels;
    }
    const char* Class() const override { return "RowsAsRead"; }
    void _validate(bool) override {}
    void engine(int y, int x, int r, const DD::Image::ChannelSet& channels,
                DD::Image::Row& out) override {
      const long long scanline = host_row(part_.spec, y);
      if (scanline >= part_.spec.y && scanline < part_.spec.y + part_.spec.height &&
          job_.band->rows_read.load(std::memory_order_acquire) <= scanline) {
        pipeline_.wait_until_read(job_, scanline);
      }
      part_.image->engine(y, x, r, channels, out);
    }

   private:
    Pipeline& pipeline_;
    Job& job_;
    PicturePart& part_;
  };

  // Until the frame in bands has read `scanline`, or will read no more.
  void wait_until_read(Job& job, long long scanline) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      return job.band->rows_read > scanline || job.band->read_done || given_up(job);
    });
  }

  // The node's render of a frame in bands, on the run's thread: each band of rows as soon as it
  // is read, into the part's output. False when the frame failed or was abandoned before all
  // were rendered.
  bool render_in_bands(HostNode& node, Job& job, PicturePart& part, PicturePart* mask,
                       RenderPool& pool, const std::function<void(double)>& rows_done) {
    RowsAsRead input(*this, job, part);
    NodeEvaluation evaluation(node.op(), input, mask ? mask->image.get() : nullptr,
                              making(job.frame, job.out, settings_));
    {
      // Published to the writer by the count of rows rendered, under mutex_.
      std::lock_guard<std::mutex> lock(mutex_);
      part.output = evaluation.output_planes();
    }
    const PictureSpec& spec = part.spec;
    const int end = spec.y + spec.height;
    for (int done = spec.y; done < end;) {
      int ready = done;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return job.band->rows_read > done || given_up(job); });
        if (given_up(job)) return false;
        ready = job.band->rows_read;
      }
      // Scan lines count down from the top, the node's rows up from the bottom.
      evaluation.render(*part.output, pool, static_cast<int>(host_row(spec, ready - 1)),
                        static_cast<int>(host_row(spec, done) + 1));
      done = ready;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job.band->rows_rendered = done;
        changed_.notify_all();
      }
      if (rows_done) rows_done(static_cast<double>(done - spec.y) / std::max(1, spec.height));
    }
    return true;
  }

  // Once a run: a mask whose display window is not IN's is still placed by it, as hosts place
  // inputs, which may not be what was meant.
  void warn_of_a_mask_of_another_size(const PicturePart& mask, const PictureSpec& in) {
    const PictureSpec& m = mask.spec;
    if (m.full_x == in.full_x && m.full_y == in.full_y && m.full_width == in.full_width &&
        m.full_height == in.full_height) {
      return;
    }
    if (mask_size_told_.exchange(true)) return;
    const auto size = [](const PictureSpec& spec) {
      return std::to_string(spec.full_width) + "x" + std::to_string(spec.full_height) +
             (spec.full_x || spec.full_y
                  ? " at " + std::to_string(spec.full_x) + "," + std::to_string(spec.full_y)
                  : "");
    };
    say_line("iophost: warning: the mask " + mask.where + " is " + size(m) + " and IN is " +
             size(in) + ": it is placed by its display window, and is 0 outside its data window");
  }

  // The node's render of a job's planes, or of its band, on the run's thread. False when the
  // frame failed or was abandoned before all its rows were rendered.
  bool render_job(HostNode& node, Job& job, Planes& planes,
                  const std::shared_ptr<PicturePart>& band,
                  const std::shared_ptr<PicturePart>& band_mask, RenderPool& pool,
                  ExpressionScene& scene, Animation& animation) {
    const PictureSpec& first_part = band ? band->spec : planes.parts.front().spec;
    scene.width = first_part.full_width;
    scene.height = first_part.full_height;
    // knob_changed is the node's code too.
    const RenderingNow rendering(node.op().Class(), making(job.frame, job.out, settings_));
    animation.go_to_frame(job.frame, scene);
    const size_t parts = band ? 1 : planes.parts.size();
    const double share = 1.0 / static_cast<double>(parts);
    for (size_t i = 0; i < parts; ++i) {
      std::function<void(double)> rows_done;
      if (report_.drawing()) {
        rows_done = [&, i](double done) {
          report_.rendering(job.frame, job.out, share * (static_cast<double>(i) + done));
        };
      }
      if (band) {
        bind_channels(*band);
        if (band_mask) bind_channels(*band_mask, false);
        return render_in_bands(node, job, *band, band_mask.get(), pool, rows_done);
      }
      render_part(node, planes.parts[i], planes.mask.get(), pool,
                  making(job.frame, job.out, settings_), rows_done);
    }
    return true;
  }

  // A job written: on disk, then renamed over OUT when its turn comes, in frame order.
  void put_in_place(Job& job, std::unique_ptr<PictureWriter> writer) {
    try {
      {
        // Out of flight once its samples are with the writer: the next frame starts while this
        // one waits for the disk and for its turn.
        std::lock_guard<std::mutex> lock(mutex_);
        give_back_memory(job);
        ++written_;
      }
      if (writer) writer->finish();  // on disk before its turn, which only renames it
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return committed_ == job.index || abandoned(job); });
        if (abandoned(job)) return end(job, std::move(writer), Planes(), lock);
      }
      if (writer) {
        // Counted in the same moment as it is renamed, so that an interruption's summary counts
        // it if and only if it is in place; flushing its directory and saying so come after.
        double seconds = 0;
        writer->commit([&] {
          job.in_place = true;
          seconds = seconds_since(job.started);
          report_.in_place(job.frame, job.in, job.out, seconds);
        });
        writer.reset();
        report_.written(job.frame, job.in, job.out, seconds);
      } else {
        report_.skipped(job.frame, job.in, job.out);
      }
    } catch (...) {
      writer.reset();
      std::unique_lock<std::mutex> lock(mutex_);
      fail(job, failure_making(making(job.frame, job.out, settings_)));
      return end(job, nullptr, Planes(), lock);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++committed_;
    end(job, nullptr, Planes(), lock);
  }

  // Waits until the job may hold `bytes` of the frames' memory, in frame order; false when it
  // was abandoned meanwhile.
  bool take_memory(Job& job, double bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return abandoned(job) || memory_.try_take(job.index, bytes); });
    if (abandoned(job)) return false;
    job.memory = bytes;
    changed_.notify_all();  // the next frame takes its memory only after this one
    return true;
  }

  // Under mutex_.
  void give_back_memory(Job& job) {
    memory_.give_back(job.memory);
    job.memory = 0;
    changed_.notify_all();
  }

  void end(Job& job, std::unique_ptr<PictureWriter> writer, Planes planes) {
    std::unique_lock<std::mutex> lock(mutex_);
    end(job, std::move(writer), std::move(planes), lock);
  }

  // Under mutex_: the worker lets the job go with what it holds, its temporary file removed
  // before the job is done, so that a failure told after that leaves no file behind.
  void end(Job& job, std::unique_ptr<PictureWriter> writer, Planes planes,
           std::unique_lock<std::mutex>& lock) {
    give_back_memory(job);
    lock.unlock();
    writer.reset();
    planes = Planes();
    lock.lock();
    job.done.set();
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;     // from the oldest not yet done with, under mutex_
  std::deque<Task> queued_;  // tasks no worker has taken yet, oldest first, under mutex_
  std::vector<std::thread> workers_;
  bool closing_ = false;           // the workers are to end, under mutex_
  long committed_ = 0;             // frames of the run put in place (or skipped), under mutex_
  long written_ = 0;               // frames handed to their writer in full, under mutex_
  long stopped_at_ = kNotStopped;  // jobs after this one are abandoned, under mutex_
  const RenderSettings& settings_;
  FrameMemory memory_;                       // under mutex_
  std::shared_ptr<PicturePart> still_mask_;  // a mask picture that is no frame pattern, read once
  std::atomic<bool> mask_size_told_{false};
  FrameReport& report_;
  // One frame at a time, through a node whose rows stand alone, on more than one thread: a frame
  // of one part goes in bands. With more in flight, frames overlap one another instead, and the
  // node, which renders them one after the other, must not wait on one frame's reading; on one
  // thread, reading, rendering and writing follow one another, so that the run takes one core.
  const bool in_bands_;
};

void Pipeline::run(HostNode& node, Animation& animation, const FrameList& frames,
                   const std::string& in, const std::string& out, unsigned in_flight) {
  const ExitGuard exit_guard;                 // the node renders on this thread too
  RenderPool render_pool(settings_.threads);  // the node's threads, for every frame of the run
  ExpressionScene scene;  // the shot's first and last frame; each frame's size as it renders
  scene.first_frame = static_cast<double>(settings_.first_frame);
  scene.last_frame = static_cast<double>(settings_.last_frame);
  FrameList::Cursor cursor(frames);
  long started = 0;
  bool more = true;
  std::exception_ptr failure;
  std::unique_lock<std::mutex> lock(mutex_);
  // Keeps `in_flight` jobs being read, rendered or written: a new one starts as soon as one is
  // written, not once it is put in place, which waits for the frames before it. Those that
  // wait are bounded too, each holding a thread and a temporary file.
  const long most_waiting =
      std::max(0L, std::min<long>(in_flight, kCrashRemovableFiles - static_cast<long>(in_flight)));
  // A frame in bands is two tasks at once, its reading and its writing.
  start_workers((in_bands_ ? 2 : 1) * in_flight + most_waiting);
  auto start_more = [&] {
    long frame = 0;
    while (more && !stopped() && started - written_ < in_flight &&
           started - committed_ < in_flight + most_waiting) {
      more = cursor.next(frame);
      if (more) start(started++, frame, frame_path(in, frame), frame_path(out, frame));
    }
  };
  for (long index = 0;; ++index) {
    changed_.wait(lock, [&] {
      start_more();
      return index < started || !more || stopped();
    });
    // The jobs before the one that failed are rendered; it and those after it are not.
    if (index >= started || (stopped() && index >= stopped_at_)) break;
    // Jobs put in place are let go as the run goes on.
    while (jobs_.front().index < index && jobs_.front().done.complete() && !jobs_.front().error) {
      jobs_.pop_front();
    }
    Job& job = jobs_[static_cast<size_t>(index - jobs_.front().index)];
    changed_.wait(lock, [&] {
      start_more();
      return job.decoded.complete() || job.done.complete();
    });
    if (job.done.complete() || given_up(job)) break;  // it failed
    if (!job.skipped) {
      // The planes are the run thread's while the node renders them; a band's part is shared
      // with its reading and its writing.
      Planes planes = std::move(job.planes);
      const std::shared_ptr<PicturePart> band = job.band ? job.band->part : nullptr;
      const std::shared_ptr<PicturePart> band_mask = job.band ? job.band->mask : nullptr;
      lock.unlock();
      bool rendered = false;
      try {
        rendered = render_job(node, job, planes, band, band_mask, render_pool, scene, animation);
      } catch (...) {
        lock.lock();
        fail(job, node_failure(node.op().Class(), making(job.frame, job.out, settings_)));
        lock.unlock();
      }
      lock.lock();
      if (!rendered || given_up(job)) {
        lock.unlock();
        planes = Planes();  // the job's worker let it go without them
        lock.lock();
        break;
      }
      job.planes = std::move(planes);
    }
    job.rendered.set();
    changed_.notify_all();
  }
  // Every job started finishes: put in place, abandoned or failed.
  changed_.wait(lock, [&] {
    for (const Job& job : jobs_) {
      if (!job.done.complete()) return false;
    }
    return true;
  });
  for (const Job& job : jobs_) {
    if (job.error) {
      failure = job.error;
      report_.failed(job.frame, job.in, job.out, seconds_since(job.started), message_of(failure),
                     job.in_place);
      break;
    }
  }
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void render_frames(HostNode& node, Animation& animation, const FrameList& frames,
                   const std::string& in, const std::string& out, const RenderSettings& settings,
                   unsigned in_flight, double frames_memory, FrameReport& report) {
  const bool still_mask = !settings.mask.empty() && !has_frame_pattern(settings.mask);
  Pipeline pipeline(settings, frames_memory, still_mask ? read_first_part(settings.mask) : nullptr,
                    in_flight == 1 && settings.threads != 1 && rows_stand_alone(node.op()), report);
  pipeline.run(node, animation, frames, in, out, in_flight);
}

}  // namespace iophost
