#include "core/sources/cluster_service.hpp"

#include "core/sources/demo_svc.hpp"
#include "core/sources/kube_svc.hpp"

namespace corvane {

std::unique_ptr<KubeSvcImpl> make_cluster_service(bool demo) {
    // The demo service still reads files and asks for updates through a real service.
    if (demo) return std::make_unique<KubeDemoSvc>(std::make_unique<KubeSvc>());
    return std::make_unique<KubeSvc>();
}

}  // namespace corvane
