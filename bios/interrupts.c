/* The exception path: interrupts walk the queued handler chains, system calls
   that reach the kernel deliver their event, anything else is an error. The
   root-counter and VBlank handlers and the default handler turn interrupts
   into events. */
#include "kernel.h"

#define PRIORITIES 4
#define IRQ_LINES 11
#define CAUSE_INTERRUPT 0
#define CAUSE_SYSCALL 8
#define EXCEPTION_CLASS 0xF0000010
#define ROOT_COUNTER_CLASS 0xF2000000
#define SPEC_INTERRUPTED 0x0002
#define SPEC_GENERAL_INTERRUPT 0x1000
#define SPEC_SYSCALL 0x4000

JmpBuf* exception_exit;
static JmpBuf default_exit;

/* Per root counter (3 = VBlank): the handler acknowledges its line and
   returns from the exception at once. */
static uint8_t rcnt_clear[4];
static uint8_t irq_auto_ack[IRQ_LINES];

static const uint32_t irq_class[IRQ_LINES] = {
    0xF0000001, 0xF0000002, 0xF0000003, 0xF0000004, 0xF0000005, 0xF0000006,
    0xF0000006, 0xF0000008, 0xF000000B, 0xF0000009, 0xF000000A,
};

static ExCb* chains(void) { return (ExCb*)TABLE_WORD(EXCB_TABLE); }
static Tcb* current_tcb(void) { return *(Tcb**)TABLE_WORD(PCB_TABLE); }

static int serve_root_counter(int counter) {
  uint32_t bit = counter == 3 ? 1 : 1u << (4 + counter);
  if (!(I_STAT & I_MASK & bit)) return 0;
  deliver_event(ROOT_COUNTER_CLASS + counter, SPEC_INTERRUPTED);
  if (rcnt_clear[counter]) {
    I_STAT = ~bit;
    return_from_exception();
  }
  return 0;
}

static int vblank_irq(void) { return serve_root_counter(3); }
static int timer0_irq(void) { return serve_root_counter(0); }
static int timer1_irq(void) { return serve_root_counter(1); }
static int timer2_irq(void) { return serve_root_counter(2); }

static int default_irq(void) {
  uint32_t pending = I_STAT & I_MASK;
  for (int line = 0; line < IRQ_LINES; ++line) {
    if (!(pending & (1u << line))) continue;
    deliver_event(irq_class[line], SPEC_GENERAL_INTERRUPT);
    if (irq_auto_ack[line]) I_STAT = ~(1u << line);
  }
  return 0;
}

/* Kept with the kernel's other code addresses. */
#define POINTERS __attribute__((section(".kernel.pointers")))
static IntElem root_counter_elements[4] POINTERS = {
    {0, 0, timer0_irq, 0},
    {0, 0, timer1_irq, 0},
    {0, 0, timer2_irq, 0},
    {0, 0, vblank_irq, 0},
};
static IntElem default_element POINTERS = {0, 0, default_irq, 0};

void exception_dispatch(void) {
  Tcb* thread = current_tcb();
  uint32_t code = (thread->cause >> 2) & 0x1F;
  if (code == CAUSE_INTERRUPT) {
    /* Interrupts are taken between instructions here, so EPC is where the
       thread goes on. */
    for (int priority = 0; priority < PRIORITIES; ++priority) {
      IntElem* next;
      for (IntElem* e = chains()[priority].head; e; e = next) {
        next = e->next;
        int result = e->first ? e->first() : 0;
        if (result && e->second) e->second(result);
      }
    }
    return;
  }
  if (code == CAUSE_SYSCALL) {
    /* Calls 1-3 (critical sections, thread switch) are served before the
       vector; 0 does nothing and anything else is reported. */
    thread->epc += 4;
    if (thread->regs[4] != 0) deliver_event(EXCEPTION_CLASS, SPEC_SYSCALL);
    return;
  }
  /* Anything else goes to A(40h) as the RAM table has it now, so a program
     that replaced the entry catches its own faults; if it returns, the
     thread resumes at its saved EPC (which the program may have moved). */
  deliver_event(EXCEPTION_CLASS, SPEC_GENERAL_INTERRUPT);
  void (*unresolved)(uint32_t, uint32_t) = (void (*)(uint32_t, uint32_t))IO32(A_TABLE + 4 * 0x40);
  unresolved(thread->cause, thread->epc);
}

/* The kernel's own A(40h): the cause and where, then a halt. */
void unresolved_exception(void) {
  Tcb* thread = current_tcb();
  printf("OpenBIOS: unresolved exception, cause %08x at %08x\n", thread->cause, thread->epc);
  system_error();
}

JmpBuf* reset_entry_int(void) {
  exception_exit = &default_exit;
  return &default_exit;
}

void hook_entry_int(JmpBuf* buffer) { exception_exit = buffer; }

int enqueue_int(int priority, IntElem* element) {
  ExCb* chain = &chains()[priority & 3];
  element->next = chain->head;
  chain->head = element;
  return 0;
}

int dequeue_int(int priority, IntElem* element) {
  for (IntElem** link = &chains()[priority & 3].head; *link; link = &(*link)->next) {
    if (*link != element) continue;
    *link = element->next;
    return 1;
  }
  return 0;
}

int int_queued(int priority, const IntElem* element) {
  for (const IntElem* e = chains()[priority & 3].head; e; e = e->next) {
    if (e == element) return 1;
  }
  return 0;
}

int enqueue_timer_and_vblank_irqs(int priority) {
  for (int i = 0; i < 4; ++i) enqueue_int(priority, &root_counter_elements[i]);
  return 0;
}

int init_def_int(int priority) { return enqueue_int(priority, &default_element); }

int change_clear_rcnt(int counter, int flag) {
  int old = rcnt_clear[counter & 3];
  rcnt_clear[counter & 3] = flag != 0;
  return old;
}

int set_irq_auto_ack(int irq, int flag) {
  if (irq < 0 || irq >= IRQ_LINES) return 0;
  int old = irq_auto_ack[irq];
  irq_auto_ack[irq] = flag != 0;
  return old;
}

void install_interrupt_handlers(void) {
  default_exit.ra = (uint32_t)return_from_exception;
  default_exit.sp = (uint32_t)exception_stack_top - 4;
  reset_entry_int();
  for (int i = 0; i < 4; ++i) rcnt_clear[i] = 1;
  enqueue_timer_and_vblank_irqs(1);
  init_def_int(3);
}
