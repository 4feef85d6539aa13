/*
 * Draws into a texture without a window, reads the pixels back and writes them as a PNG file.
 * shot_with() runs the whole path: size check, texture, the caller's draw function, read_pixels(),
 * the cursor, then png::write_file(). Encoding is streamed through a buffered writer into a sink,
 * so the encoder knows nothing of files. Errors travel back as results, and the first one ends the
 * run.
 */
#include "qx/game/headless.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <spng.h>

namespace qx::game {

namespace png {

namespace {

constexpr std::size_t BUFFER_SIZE = 8 * 1024;

// Collects the encoder's output and hands it on in pieces of BUFFER_SIZE; the first sink error sticks.
class BufferedWriter {
  public:
    explicit BufferedWriter(const Sink& sink) : sink_(sink) { buffer_.reserve(BUFFER_SIZE); }

    // Data goes past the buffer in one piece if the buffer is empty and the data is at least as
    // big as it. With 100 bytes waiting and 10000 coming, 8092 fill the buffer, it is flushed, and
    // the other 1908 wait. Returns false once an error has occurred, and the rest of the data is
    // dropped.
    bool write(const std::uint8_t* data, std::size_t n) {
        while (n > 0 && !error_) {
            if (buffer_.empty() && n >= BUFFER_SIZE) {
                error_ = sink_({data, n});
                return !error_;
            }
            const std::size_t take = std::min(n, BUFFER_SIZE - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + take);
            data += take;
            n -= take;
            if (buffer_.size() == BUFFER_SIZE) flush();
        }
        return !error_;
    }
    // Never calls the sink with an empty span or after an error. The buffer is emptied even on
    // failure, and the error returned may stem from an earlier write.
    std::error_code flush() {
        if (!error_ && !buffer_.empty()) error_ = sink_(buffer_);
        buffer_.clear();
        return error_;
    }
    std::error_code error() const { return error_; }

  private:
    // Held by reference, so the sink must outlive the writer.
    const Sink& sink_;
    std::vector<std::uint8_t> buffer_;
    std::error_code error_;
};

// A nonzero return makes the encoder stop, and the cause stays in the writer for encoder_error().
int write_stream(spng_ctx* /*ctx*/, void* user, void* data, std::size_t n) {
    auto* writer = static_cast<BufferedWriter*>(user);
    return writer->write(static_cast<const std::uint8_t*>(data), n) ? 0 : SPNG_IO_ERROR;
}

struct CtxFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

Error encoder_error(int code, const BufferedWriter& writer) {
    // A failed write says more in the system's words than the encoder's "i/o error".
    if (writer.error()) return Error::io(writer.error());
    return Error::msg(spng_strerror(code));
}

}  // namespace

// Needs tightly packed rows of four bytes per pixel: a 2x3 picture is exactly 24 bytes. The
// product is taken in std::size_t, as 32 bits could wrap for large sides.
Result<void> encode(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    const Sink& sink) {
    if (rgba.size() != std::size_t{4} * width * height)
        return std::unexpected(
            Error::msg(fmt::format("{} bytes are no {}x{} RGBA picture", rgba.size(), width, height)));
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return std::unexpected(Error::msg("cannot create PNG encoder"));
    BufferedWriter writer(sink);
    // Each later step runs only while rc is 0, so the code of the first failure is the one
    // reported.
    int rc = spng_set_png_stream(ctx.get(), write_stream, &writer);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    ihdr.interlace_method = SPNG_INTERLACE_NONE;
    if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc != 0) return std::unexpected(encoder_error(rc, writer));
    // The end chunk may still sit in the buffer: a failure here is a truncated file like any other.
    if (const std::error_code e = writer.flush()) return std::unexpected(Error::io(e));
    return {};
}

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                        std::uint32_t width, std::uint32_t height, bool path_context) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        // errno is read first, before another call can change it.
        Error e = Error::io(std::error_code(errno, std::system_category()));
        if (path_context) e = std::move(e).context(path.string());
        return std::unexpected(std::move(e));
    }
    // write() may take fewer bytes than offered, so the loop goes on with the rest, and a call
    // broken off by a signal is repeated.
    const Sink sink = [fd](std::span<const std::uint8_t> bytes) -> std::error_code {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return {errno, std::system_category()};
            }
            // Treated as a full device, since repeating a write that takes nothing could loop
            // forever.
            if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return {};
    };
    Result<void> written = encode(rgba, width, height, sink);
    struct stat info {};
    // Asked while the descriptor is still open, as close() ends its use.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // close() comes first in the condition so that it runs in either case. Its own error counts
    // only if nothing failed before, which keeps the first cause.
    if (::close(fd) != 0 && written)
        written = std::unexpected(Error::io(std::error_code(errno, std::system_category())));
    // An incomplete picture must not pass for a screenshot; devices and pipes are left alone.
    if (!written && regular) ::unlink(path.c_str());
    return written;
}

}  // namespace png

namespace headless {

// Rounds a row of pixels up to a multiple of 256 bytes. A width of 100 gives 400 bytes and so 512,
// while a width of 64 gives 256 and stays. The sum is made in 64 bits, but the result must fit in
// 32.
std::uint32_t padded_row(std::uint32_t width) {
    const std::uint64_t bytes = std::uint64_t{4} * width;
    return static_cast<std::uint32_t>((bytes + 255) / 256 * 256);
}

// Checked before a texture is created, so a bad size is reported with the permitted range.
Result<void> shot_size_fits(const render::gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t max_side = device.limits().max_texture_side;
    if (width == 0 || height == 0 || width > max_side || height > max_side)
        return std::unexpected(Error::msg(
            fmt::format("screenshot size {}x{} outside 1 to {} per side", width, height, max_side)));
    return {};
}

Result<void> shot_with(Gpu& gpu, std::uint32_t width, std::uint32_t height, std::optional<CursorAt> cursor,
                       const std::filesystem::path& path, const Draw& draw) {
    render::gpu::Device& device = gpu.device();
    if (auto fits = shot_size_fits(device, width, height); !fits) return fits;

    auto texture = device.create_texture({.label = "shot", .width = width, .height = height});
    if (!texture) return std::unexpected(Error::msg(texture.error().text));
    draw(texture->view());

    auto pixels = read_pixels(gpu, *texture);
    if (!pixels) return std::unexpected(pixels.error());
    // The cursor is put into the pixels after the readback, so the draw function need not know of
    // it.
    if (cursor && cursor->image != nullptr)
        cursor::blit(*cursor->image, *pixels, width, cursor->x, cursor->y);
    return png::write_file(path, *pixels, width, height);
}

// Copies the texture into a mappable buffer with padded rows, then strips the padding. For a width
// of 100 each buffer row has 512 bytes, of which the first 400 are kept.
Result<std::vector<std::uint8_t>> read_pixels(Gpu& gpu, const render::gpu::Texture& texture) {
    namespace gpu_ns = render::gpu;
    gpu_ns::Device& device = gpu.device();
    const std::uint32_t width = texture.width(), height = texture.height();
    const std::uint32_t row = padded_row(width);
    auto buffer = device.create_buffer({.label = "shot readback",
                                        .size = std::uint64_t{row} * height,
                                        .usage = gpu_ns::USAGE_MAP_READ | gpu_ns::USAGE_COPY_DST});
    if (!buffer) return std::unexpected(Error::msg(buffer.error().text));
    auto encoder = device.create_encoder("readback");
    encoder.copy_to_buffer(texture, 0, width, height, *buffer, 0, row);
    // The copy must be submitted before read_buffer() can wait for its result.
    gpu.submit(encoder.finish());

    // The GL layer maps synchronously: the wait and the mapping report "GPU poll failed" and "buffer mapping
    // failed" themselves.
    auto mapped = device.read_buffer(*buffer, GPU_WAIT);
    if (!mapped) return std::unexpected(Error::msg(mapped.error().text));
    const std::size_t tight = std::size_t{4} * width;
    std::vector<std::uint8_t> pixels(tight * height);
    // The source advances by the padded row and the target by the tight one.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * tight, mapped->data() + std::size_t{y} * row, tight);
    return pixels;
}

// The interface scale goes to render() alone and does not change the size of the picture.
Result<void> shot(Gpu& gpu, SceneLayer* scene, const render::ViewParams& view, render::ui::UiGpu* ui,
                  std::uint32_t width, std::uint32_t height, std::optional<CursorAt> cursor,
                  const std::filesystem::path& path, float ui_scale) {
    return shot_with(gpu, width, height, cursor, path, [&](const render::gpu::TextureView& target) {
        render(gpu, target, scene, view, ui, ui_scale);
    });
}

}  // namespace headless

}  // namespace qx::game
