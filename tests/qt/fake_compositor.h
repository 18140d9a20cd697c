// A compositor in the test's own process for the view's Wayland surface: it records every
// request, keeps the picture it was given, holds buffers until the test releases them, sends
// frame callbacks when the test says, tells outputs' scales, and can refuse memory.
#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/surface_compositor.h"
#include "view/pixels/swap_chain.h"

namespace kelmora::testing {

class FakeCompositor : public SurfaceCompositor {
public:
    static constexpr std::uint32_t UNKNOWN = 0xDEADBEEF;  // a pixel of the picture never given

    // What the compositor offers and does, set by the test before the surface asks.
    struct Setup {
        bool viewporter = true;
        bool fractionalScale = false;
        bool buffersFail = false;
        bool followsOutputs = false;
        std::array<double, 2> outputScales{};  // of Output(0) and Output(1), as read
        double windowsScreenScale = 0;         // of the output Qt has the window on
        int windowBufferScale = 1;             // the window's surface's, as Qt last set it
        double qtBufferRatio = 1;              // what Qt draws its own buffers there at
        bool qtMapsItsBuffers = false;         // with a viewport of its own, at buffer scale 1
        bool qtLate = false;  // Qt takes the shown window for unexposed: its frame callback is late
    };
    explicit FakeCompositor(Setup& setup) : m_setup(setup) {}

    // Every request so far, one line each, e.g. "damage_buffer 0 4 202 6"; cleared by Take.
    QStringList Take() { return std::exchange(m_requests, {}); }
    const QStringList& Requests() const { return m_requests; }
    // The buffers the compositor holds, and giving one back.
    const std::set<int>& Held() const { return m_held; }
    void Release(int buffer) {
        m_held.erase(buffer);
        m_events->Released(buffer);
    }
    void TellPreferredScale(double scale) { m_events->PreferredScale(scale); }
    // Qt setting the buffer scale of the window's surface, which the game shares, by itself.
    void QtSetsBufferScale(int scale) {
        if (m_onWindow) m_bufferScale = scale;
    }
    static const wl_output* Output(int k) {
        return reinterpret_cast<const wl_output*>(&OUTPUTS[k]);
    }
    void Enter(int output) { m_events->Entered(Output(output)); }
    void Leave(int output) { m_events->Left(Output(output)); }

    // The frame callback asked for and not forgotten; sending it (a frame the compositor
    // showed).
    bool FrameAsked() const { return m_frameAsked; }
    void SendFrameDone() {
        if (!std::exchange(m_frameAsked, false)) return;
        m_events->FrameDone();
    }
    // Whether the requests go to the window's own surface.
    bool OnWindowSurface() const { return m_onWindow; }

    // What the compositor shows of the surface the frames went to last: the rows of each
    // buffer committed that it was told were damaged, over what it showed before.
    const std::vector<std::uint32_t>& Picture() const { return m_picture; }
    int PictureWidth() const { return m_pictureWidth; }
    int PictureHeight() const { return m_pictureHeight; }
    // The buffer scale the picture is shown at: its size over this is its logical size.
    int PictureScale() const { return m_pictureScale; }

    double QtBufferRatio(QWindow&) const override { return m_setup.qtBufferRatio; }
    bool QtMapsItsBuffers() const override { return m_setup.qtMapsItsBuffers; }
    wl_surface* ParentOf(QWindow&) override { return reinterpret_cast<wl_surface*>(&m_parent); }
    bool Exposed(const QWindow& window) const override {
        return !m_setup.qtLate && window.isExposed();
    }
    bool HasViewporter() const override { return m_setup.viewporter; }
    bool HasFractionalScale() const override { return m_setup.fractionalScale; }
    bool DamagesInBuffer() const override { return true; }
    bool FollowsOutputs() const override { return m_setup.followsOutputs; }
    double ScaleOf(const wl_output* output) const override {
        if (!m_setup.followsOutputs) return 0;
        for (int k = 0; k < 2; ++k) {
            if (output == Output(k)) return m_setup.outputScales[static_cast<std::size_t>(k)];
        }
        return 0;
    }

    double ScaleOfWindowsScreen(QWindow&) const override {
        return m_setup.followsOutputs ? m_setup.windowsScreenScale : 0;
    }

    void CreateSurface(SurfaceEvents& events) override {
        m_events = &events;
        m_onWindow = false;
        m_bufferScale = 1;
        Say("create_surface");
    }
    void UseWindowSurface(wl_surface*, SurfaceEvents& events) override {
        m_events = &events;
        m_onWindow = true;
        m_bufferScale = m_setup.windowBufferScale;
        Say("use_window_surface");
    }
    void CreateSubsurface(wl_surface*) override { Say("get_subsurface"); }
    void SetDesync() override { Say("set_desync"); }
    void CreateViewport() override { Say("get_viewport"); }
    void CreateFractionalScale() override { Say("get_fractional_scale"); }
    void DestroySurface() override {
        Say(m_onWindow ? "leave_window_surface" : "destroy_surface");
        ForgetFrame();
        if (!m_onWindow) m_held.clear();
        m_onWindow = false;
        m_picture.clear();
        m_pictureWidth = m_pictureHeight = 0;
    }
    void SetPosition(int x, int y) override { Say("set_position", {x, y}); }
    void SetBufferScale(int scale) override {
        Say("set_buffer_scale", {scale});
        m_bufferScale = scale;
        if (m_onWindow) m_setup.windowBufferScale = scale;
    }
    void SetDestination(int width, int height) override { Say("set_destination", {width, height}); }
    void SetOpaque(bool opaque) override { Say("set_opaque_region", {opaque ? 1 : 0}); }
    bool AllocateBuffer(int buffer, int width, int height, bool opaque,
                        PixelSurface& pixels) override {
        Say(opaque ? "allocate_xrgb" : "allocate_argb", {buffer, width, height});
        if (m_setup.buffersFail) return false;
        auto& memory = m_memory[static_cast<std::size_t>(buffer)];
        memory.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), UNKNOWN);
        m_sizes[static_cast<std::size_t>(buffer)] = {width, height};
        pixels = {memory.data(), width, height, width};
        return true;
    }
    void DropBuffer(int buffer) override { m_memory[static_cast<std::size_t>(buffer)].clear(); }
    void Attach(int buffer) override {
        Say("attach", {buffer});
        m_attached = buffer;
        m_attachedNull = buffer < 0;
    }
    void DamageBuffer(int x, int y, int width, int height) override {
        Say("damage_buffer", {x, y, width, height});
        m_damage.push_back({y, height == INT_MAX ? INT_MAX : y + height});
    }
    void Damage(int x, int y, int width, int height) override {
        Say("damage", {x, y, width, height});
    }
    void RequestFrame() override {
        Say("frame");
        m_frameAsked = true;
    }
    void ForgetFrame() override { m_frameAsked = false; }
    void Commit() override {
        Say("commit");
        if (m_attached >= 0) {
            m_held.insert(m_attached);
            TakePicture(m_attached);
            m_pictureScale = m_bufferScale;
        } else if (m_attachedNull) {
            m_picture.clear();
            m_pictureWidth = m_pictureHeight = 0;
        }
        m_attached = -1;
        m_attachedNull = false;
        m_damage.clear();
    }

private:
    struct Rows {
        int top, bottom;
    };
    struct Size {
        int width = 0, height = 0;
    };
    inline static const std::array<int, 2> OUTPUTS{};

    void Say(const char* request, std::initializer_list<int> arguments = {}) {
        QString line = QString::fromLatin1(request);
        for (const int argument : arguments) line += QLatin1Char(' ') + QString::number(argument);
        m_requests.append(line);
    }

    void TakePicture(int buffer) {
        const Size size = m_sizes[static_cast<std::size_t>(buffer)];
        if (size.width != m_pictureWidth || size.height != m_pictureHeight) {
            m_pictureWidth = size.width;
            m_pictureHeight = size.height;
            m_picture.assign(static_cast<std::size_t>(size.width) * size.height, UNKNOWN);
        }
        const auto& memory = m_memory[static_cast<std::size_t>(buffer)];
        for (const Rows& rows : m_damage) {
            const int top = std::clamp(rows.top, 0, size.height);
            const int bottom = std::clamp(rows.bottom, top, size.height);
            std::copy(memory.begin() + std::ptrdiff_t{top} * size.width,
                      memory.begin() + std::ptrdiff_t{bottom} * size.width,
                      m_picture.begin() + std::ptrdiff_t{top} * size.width);
        }
    }

    Setup& m_setup;
    SurfaceEvents* m_events = nullptr;
    QStringList m_requests;
    std::set<int> m_held;
    int m_attached = -1;
    bool m_attachedNull = false;
    int m_bufferScale = 1, m_pictureScale = 1;
    std::vector<Rows> m_damage;
    bool m_frameAsked = false;
    bool m_onWindow = false;
    std::vector<std::uint32_t> m_memory[SwapChain::MAX_BUFFERS];
    std::array<Size, SwapChain::MAX_BUFFERS> m_sizes{};
    std::vector<std::uint32_t> m_picture;
    int m_pictureWidth = 0, m_pictureHeight = 0;
    int m_parent = 0;  // its address stands for the window's wl_surface
};

}  // namespace kelmora::testing
