#pragma once
// Anlık görüntü kurmanın platforma özgü yardımcıları.

namespace lan {

// Büyük bir kurmadan sonra boşalan belleği sisteme geri verir (olmayan platformda bir şey yapmaz)
void bellegi_birak();
// Çağıran iş parçacığının önceliğini düşürür (anlık görüntü kurma için)
void arka_plan_onceligi();

}  // namespace lan
