// A compositor in the test's own process for the view's Wayland surface: it records every
// request, holds the buffers it was given until the test releases them, and can refuse memory.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/surface_compositor.h"
#include "view/pixels/swap_chain.h"

namespace kelmora::testing {

class FakeCompositor : public SurfaceCompositor {
public:
    // What the compositor offers and does, set by the test before the surface asks.
    struct Setup {
        bool viewporter = true;
        bool fractionalScale = false;
        bool buffersFail = false;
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

    wl_surface* ParentOf(QWindow&) override { return reinterpret_cast<wl_surface*>(&m_parent); }
    bool HasViewporter() const override { return m_setup.viewporter; }
    bool HasFractionalScale() const override { return m_setup.fractionalScale; }
    bool DamagesInBuffer() const override { return true; }
    double ScaleOf(const wl_output*) const override { return 0; }

    void CreateSurface(SurfaceEvents& events) override {
        m_events = &events;
        Say("create_surface");
    }
    void CreateSubsurface(wl_surface*) override { Say("get_subsurface"); }
    void SetDesync() override { Say("set_desync"); }
    void CreateViewport() override { Say("get_viewport"); }
    void CreateFractionalScale() override { Say("get_fractional_scale"); }
    void DestroySurface() override {
        Say("destroy_surface");
        m_held.clear();
    }
    void SetPosition(int x, int y) override { Say("set_position", {x, y}); }
    void SetBufferScale(int scale) override { Say("set_buffer_scale", {scale}); }
    void SetDestination(int width, int height) override { Say("set_destination", {width, height}); }
    bool AllocateBuffer(int buffer, int width, int height, PixelSurface& pixels) override {
        Say("allocate", {buffer, width, height});
        if (m_setup.buffersFail) return false;
        auto& memory = m_memory[static_cast<std::size_t>(buffer)];
        memory.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        pixels = {memory.data(), width, height, width};
        return true;
    }
    void DropBuffer(int buffer) override { m_memory[static_cast<std::size_t>(buffer)].clear(); }
    void Attach(int buffer) override {
        Say("attach", {buffer});
        m_attached = buffer;
    }
    void DamageBuffer(int x, int y, int width, int height) override {
        Say("damage_buffer", {x, y, width, height});
    }
    void Damage(int x, int y, int width, int height) override {
        Say("damage", {x, y, width, height});
    }
    void Commit() override {
        Say("commit");
        if (m_attached >= 0) m_held.insert(m_attached);
        m_attached = -1;
    }

private:
    void Say(const char* request, std::initializer_list<int> arguments = {}) {
        QString line = QString::fromLatin1(request);
        for (const int argument : arguments) line += QLatin1Char(' ') + QString::number(argument);
        m_requests.append(line);
    }

    Setup& m_setup;
    SurfaceEvents* m_events = nullptr;
    QStringList m_requests;
    std::set<int> m_held;
    int m_attached = -1;
    std::vector<std::uint32_t> m_memory[SwapChain::MAX_BUFFERS];
    int m_parent = 0;  // its address stands for the window's wl_surface
};

}  // namespace kelmora::testing
